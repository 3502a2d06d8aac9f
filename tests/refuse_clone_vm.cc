// refuse_clone_vm ERROR PROGRAM [ARG...]: runs PROGRAM under a seccomp filter that refuses
// clone() with CLONE_VM with ERROR: EPERM, as some container runtimes' filters do, ENOSYS, as
// others do, or EINVAL, as a kernel or an emulator that does not take those flags says; and
// clone3() altogether (ENOSYS: its flags cannot be looked at, and the C library then falls back
// to clone()). Everything else is allowed. The filter goes on to whatever PROGRAM starts. Exits
// 125 where the filter cannot be installed here, 127 where PROGRAM cannot be executed.

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#define ARCH_HERE AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define ARCH_HERE AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define ARCH_HERE AUDIT_ARCH_AARCH64
#endif

int main(int argc, char* argv[]) {
  const std::string error = argc < 3 ? "" : argv[1];
  const int refused = error == "EPERM"    ? EPERM
                      : error == "ENOSYS" ? ENOSYS
                      : error == "EINVAL" ? EINVAL
                                          : 0;
  if (refused == 0) {
    std::fprintf(stderr, "usage: refuse_clone_vm EPERM|ENOSYS|EINVAL PROGRAM [ARG...]\n");
    return 2;
  }
#ifndef ARCH_HERE
  (void)argv;
  std::fprintf(stderr, "refuse_clone_vm: no filter written for this architecture\n");
  return 125;
#else
  constexpr unsigned allow = SECCOMP_RET_ALLOW;
  const unsigned refuse = SECCOMP_RET_ERRNO | static_cast<unsigned>(refused);
  constexpr unsigned enosys = SECCOMP_RET_ERRNO | ENOSYS;
  // clone's flags are its first argument on these architectures; their low half holds CLONE_VM.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH_HERE, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, allow),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, enosys),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, allow),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_STMT(BPF_RET | BPF_K, allow),
  };
  const sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "refuse_clone_vm: cannot install the filter: %s\n", std::strerror(errno));
    return 125;
  }
  execv(argv[2], argv + 2);
  std::fprintf(stderr, "refuse_clone_vm: cannot execute %s: %s\n", argv[2], std::strerror(errno));
  return 127;
#endif
}
