// A cmd.exe planted in the data folder: it leaves a file behind to show that it ran.

#include <cstdio>

int main() {
  if (std::FILE* mark = std::fopen("planted-cmd-ran", "w")) {
    std::fclose(mark);
  }
  return 0;
}
