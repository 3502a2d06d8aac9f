// A stand-in for a loader: a static program of no library that ends at once with the status 93,
// so that whoever ran a program that names it can tell that the kernel loaded it.

#if defined(__x86_64__)
__attribute__((noreturn)) void _start(void) {
  __asm__ volatile("mov $231, %eax\n\tmov $93, %edi\n\tsyscall");
  __builtin_unreachable();
}
#elif defined(__aarch64__)
__attribute__((noreturn)) void _start(void) {
  __asm__ volatile("mov x8, #94\n\tmov x0, #93\n\tsvc #0");
  __builtin_unreachable();
}
#else
#error "no stand-in loader for this architecture"
#endif
