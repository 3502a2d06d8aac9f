#include "fuse_mount.h"

#include <sstream>

#include "own_proc.h"

namespace {

constexpr long kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC

}  // namespace

bool is_fuse(long f_type) {
  return f_type == kFuseMagic;
}

std::optional<uid_t> fuse_user_id(const std::string& mountinfo, uint64_t mount_id) {
  // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS, the
  // paths with their blanks escaped.
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    uint64_t id;
    if (!(fields >> id) || id != mount_id) {
      continue;
    }
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string type, source, options;
    if (!(fields >> type >> source >> options) || type.compare(0, 4, "fuse") != 0) {
      return std::nullopt;
    }
    std::istringstream each(options);
    std::string option;
    while (std::getline(each, option, ',')) {
      if (option.compare(0, 8, "user_id=") == 0) {
        std::istringstream number(option.substr(8));
        uid_t uid;
        if (number >> uid && number.eof()) {
          return uid;
        }
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<uid_t> fuse_owner_of(uint64_t mount_id) {
  return fuse_user_id(read_proc_file("self/mountinfo").value_or(""), mount_id);
}
