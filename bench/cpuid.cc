// cpuid cost: the time one cpuid instruction takes here, in microseconds. On a virtual machine
//   every cpuid traps to the hypervisor, which makes it thousands of times slower than on bare
//   hardware.
// cpuid count PROGRAM [ARG...]: runs PROGRAM one instruction at a time and prints how many cpuid
//   instructions it ran (glibc's start-up runs dozens, to choose its string routines); exits
//   with 1 where PROGRAM did not exit with 0.
// x86-64 Linux only.

#include <cstdio>
#include <cstring>

#if defined(__linux__) && defined(__x86_64__)

#include <cpuid.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

int cost() {
  const int rounds = 20000;
  unsigned a, b, c, d;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    __cpuid(0, a, b, c, d);
    asm volatile("" : : "r"(a), "r"(b), "r"(c), "r"(d));
  }
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count() / rounds);
  return 0;
}

int count(char** argv) {
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("cpuid: fork");
    return 1;
  }
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[0], argv);
    std::fprintf(stderr, "cpuid: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  long cpuids = 0;
  int status;
  // The child stops at its exec, then after every single step, until it ends.
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    const long word = ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(regs.rip), nullptr);
    cpuids += (word & 0xffff) == 0xa20f;  // 0F A2
    ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr);
  }
  std::printf("%ld\n", cpuids);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cpuid: %s did not exit with 0 (wait status %d)\n", argv[0], status);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "cost") == 0) {
    return cost();
  }
  if (argc >= 3 && std::strcmp(argv[1], "count") == 0) {
    return count(argv + 2);
  }
  std::fprintf(stderr, "usage: cpuid cost | cpuid count PROGRAM [ARG...]\n");
  return 2;
}

#else

int main() {
  std::fprintf(stderr, "cpuid: x86-64 Linux only\n");
  return 1;
}

#endif
