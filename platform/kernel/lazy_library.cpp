// Shared libraries loaded on their first call (see lazy_library.h).
#include "platform/kernel/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Recursive: a library's constructors may call a stub of another lazily loaded library.
std::recursive_mutex g_lazy_lock;

[[noreturn]] void lazy_failure(const char* what, const char* name) {
  const char* why = ::dlerror();
  std::fprintf(stderr, "%s %s%s%s\n", what, name, why != nullptr ? ": " : "", why != nullptr ? why : "");
  std::abort();
}

}  // namespace

extern "C" void* skiplets_lazy_resolve(platform::lazy_library* library, void** slot) {
  std::lock_guard<std::recursive_mutex> guard(g_lazy_lock);
  if (library->handle == nullptr) {
    void* handle = ::dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) lazy_failure("cannot load", library->soname);
    for (int i = 0; i < library->count; ++i) {
      void* function = ::dlsym(handle, library->names[i]);
      if (function == nullptr) lazy_failure("no function", library->names[i]);
      __atomic_store_n(&library->slots[i], function, __ATOMIC_RELEASE);
    }
    library->handle = handle;
  }
  return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

#if defined(__x86_64__)
// The stubs' common entry: the argument registers (and %rax, a variadic call's count of vector
// registers) are kept across the resolver, then the call goes on to the function as if made to it.
asm(R"(
  .text
  .globl skiplets_lazy_enter
  .hidden skiplets_lazy_enter
  .type skiplets_lazy_enter, @function
skiplets_lazy_enter:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  subq $192, %rsp
  movq %rdi, 0(%rsp)
  movq %rsi, 8(%rsp)
  movq %rdx, 16(%rsp)
  movq %rcx, 24(%rsp)
  movq %r8, 32(%rsp)
  movq %r9, 40(%rsp)
  movq %rax, 48(%rsp)
  movdqu %xmm0, 64(%rsp)
  movdqu %xmm1, 80(%rsp)
  movdqu %xmm2, 96(%rsp)
  movdqu %xmm3, 112(%rsp)
  movdqu %xmm4, 128(%rsp)
  movdqu %xmm5, 144(%rsp)
  movdqu %xmm6, 160(%rsp)
  movdqu %xmm7, 176(%rsp)
  movq %r10, %rdi
  movq %r11, %rsi
  call skiplets_lazy_resolve
  movq %rax, %r11
  movq 0(%rsp), %rdi
  movq 8(%rsp), %rsi
  movq 16(%rsp), %rdx
  movq 24(%rsp), %rcx
  movq 32(%rsp), %r8
  movq 40(%rsp), %r9
  movq 48(%rsp), %rax
  movdqu 64(%rsp), %xmm0
  movdqu 80(%rsp), %xmm1
  movdqu 96(%rsp), %xmm2
  movdqu 112(%rsp), %xmm3
  movdqu 128(%rsp), %xmm4
  movdqu 144(%rsp), %xmm5
  movdqu 160(%rsp), %xmm6
  movdqu 176(%rsp), %xmm7
  leave
  .cfi_def_cfa %rsp, 8
  jmpq *%r11
  .cfi_endproc
  .size skiplets_lazy_enter, .-skiplets_lazy_enter
)");
#endif
