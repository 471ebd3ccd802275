// Fault translation: signal handlers record the fault and steer the thread into a trampoline
// that calls the thread's translator outside signal context. A stack overflow has no stack
// left for that: its trampoline runs on a reserve stack of the thread's own, so the translator
// (stack capture, symbols, allocation, locks) never runs inside the signal handler.
#include "platform/debug/fault.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#if !defined(__x86_64__)
#error "fault translation is written for x86-64"
#endif

namespace {

constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr std::size_t altstack_bytes = 1u << 20;
// A fault this close to the stack pointer is taken for running out of stack.
constexpr std::uintptr_t stack_overflow_reach = 64 * 1024;

struct sigaction g_previous[NSIG];

// Trivially constructed, so the signal handler reaches it without any lazy initialisation.
struct fault_tls {
  _se_translator_function routine;
  int signal;
  bool busy;
  EXCEPTION_RECORD record;
  CONTEXT context;
  EXCEPTION_POINTERS pointers;
};
thread_local fault_tls t_fault;

constexpr std::size_t reserve_stack_bytes = 1u << 20;
constexpr std::size_t guard_bytes = 4096;

// Owns the thread's alternate signal stack and the reserve stack a stack overflow is translated
// on; gives both back at thread end.
struct altstack_owner {
  void* memory = nullptr;
  stack_t previous{};
  void* reserve = nullptr;  // guard page at the bottom, then reserve_stack_bytes
  ~altstack_owner() {
    if (reserve != nullptr) munmap(reserve, reserve_stack_bytes + guard_bytes);
    if (memory == nullptr) return;
    stack_t restore = previous;
    if (restore.ss_sp == nullptr) {
      restore = {};
      restore.ss_flags = SS_DISABLE;
    }
    sigaltstack(&restore, nullptr);
    munmap(memory, altstack_bytes);
  }
  // 16-byte aligned top of the reserve stack; null when it could not be had.
  char* reserve_top() const {
    return reserve == nullptr ? nullptr : static_cast<char*>(reserve) + guard_bytes + reserve_stack_bytes;
  }
  void ensure() {
    if (reserve == nullptr) {
      void* block = mmap(nullptr, reserve_stack_bytes + guard_bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (block != MAP_FAILED) {
        mprotect(block, guard_bytes, PROT_NONE);
        reserve = block;
      }
    }
    if (memory != nullptr) return;
    void* block = mmap(nullptr, altstack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = block;
    stack.ss_size = altstack_bytes;
    stack_t old{};
    if (sigaltstack(&stack, &old) != 0) {
      munmap(block, altstack_bytes);
      return;
    }
    memory = block;
    previous = (old.ss_flags & SS_DISABLE) != 0 ? stack_t{} : old;
  }
};
thread_local altstack_owner t_altstack;

DWORD code_of(int signal, const siginfo_t* info, bool overflow) {
  switch (signal) {
    case SIGSEGV:
      return overflow ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                         : EXCEPTION_ILLEGAL_INSTRUCTION;
    default:
      return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
  }
}

// A fault the thread does not translate takes the course it would have had without us.
void pass_on(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // A hardware fault repeats when the instruction runs again; anything else is raised anew.
  if (info == nullptr || info->si_code <= 0 || signal == SIGTRAP) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
  }
}

void record_fault(fault_tls& t, int signal, const siginfo_t* info, const ucontext_t* uc, bool overflow) {
  const greg_t* r = uc->uc_mcontext.gregs;
  t.signal = signal;
  std::memset(&t.record, 0, sizeof t.record);
  t.record.ExceptionCode = code_of(signal, info, overflow);
  t.record.ExceptionAddress = reinterpret_cast<void*>(r[REG_RIP]);
  if (signal == SIGSEGV || signal == SIGBUS) {
    const auto error = static_cast<std::uint64_t>(r[REG_ERR]);
    t.record.NumberParameters = 2;
    t.record.ExceptionInformation[0] = (error & 0x10) != 0 ? 8 : (error & 0x2) != 0 ? 1 : 0;
    t.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  CONTEXT& c = t.context;
  c.Rax = r[REG_RAX], c.Rbx = r[REG_RBX], c.Rcx = r[REG_RCX], c.Rdx = r[REG_RDX];
  c.Rsi = r[REG_RSI], c.Rdi = r[REG_RDI], c.Rbp = r[REG_RBP], c.Rsp = r[REG_RSP];
  c.R8 = r[REG_R8], c.R9 = r[REG_R9], c.R10 = r[REG_R10], c.R11 = r[REG_R11];
  c.R12 = r[REG_R12], c.R13 = r[REG_R13], c.R14 = r[REG_R14], c.R15 = r[REG_R15];
  c.Rip = r[REG_RIP], c.EFlags = r[REG_EFL];
  t.pointers.ExceptionRecord = &t.record;
  t.pointers.ContextRecord = &t.context;
}

}  // namespace

// Entered from the trampoline, on the faulting thread's own stack, as if called by the
// faulting instruction; the translator's exception unwinds from here through that frame.
extern "C" [[noreturn]] __attribute__((used)) void platform_fault_raise() {
  fault_tls& t = t_fault;
  t.busy = false;
  if (t.routine != nullptr) t.routine(t.record.ExceptionCode, &t.pointers);
  // The translator did not throw: nothing can resume the faulting instruction.
  signal(t.signal, SIG_DFL);
  raise(t.signal);
  std::abort();
}

// The handler makes the faulting frame "call" this stub: the return address it pushes is the
// fault address plus one, so the unwinder finds the faulting instruction's own handlers.
asm(R"(
  .text
  .p2align 4
  .type platform_fault_trampoline,@function
platform_fault_trampoline:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  andq $-16, %rsp
  call platform_fault_raise
  ud2
  .cfi_endproc
  .size platform_fault_trampoline, .-platform_fault_trampoline
)");
extern "C" void platform_fault_trampoline();

// The stack-overflow form, entered on the reserve stack with [rsp] = fault address + 1 and
// [rsp + 8] = the faulting stack pointer. Its unwind rules give the faulting frame back its own
// stack pointer, so the translator's exception unwinds from the reserve stack into it.
asm(R"(
  .text
  .p2align 4
  .type platform_overflow_trampoline,@function
platform_overflow_trampoline:
  .cfi_startproc
  .cfi_escape 0x0f, 0x03, 0x77, 0x08, 0x06
  .cfi_escape 0x10, 0x10, 0x02, 0x77, 0x00
  pushq %rbp
  .cfi_escape 0x0f, 0x03, 0x77, 0x10, 0x06
  .cfi_escape 0x10, 0x10, 0x02, 0x77, 0x08
  .cfi_escape 0x10, 0x06, 0x02, 0x77, 0x00
  movq %rsp, %rbp
  .cfi_escape 0x0f, 0x03, 0x76, 0x10, 0x06
  .cfi_escape 0x10, 0x10, 0x02, 0x76, 0x08
  .cfi_escape 0x10, 0x06, 0x02, 0x76, 0x00
  andq $-16, %rsp
  call platform_fault_raise
  ud2
  .cfi_endproc
  .size platform_overflow_trampoline, .-platform_overflow_trampoline
)");
extern "C" void platform_overflow_trampoline();

namespace {

void fault_handler(int signal, siginfo_t* info, void* context) {
  fault_tls& t = t_fault;
  auto* uc = static_cast<ucontext_t*>(context);
  // Faults raised by another process or by kill() are not the thread's own faults.
  if (t.routine == nullptr || t.busy || info == nullptr || info->si_code <= 0) {
    pass_on(signal, info, context);
    return;
  }
  greg_t* r = uc->uc_mcontext.gregs;
  const auto sp = static_cast<std::uintptr_t>(r[REG_RSP]);
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const bool overflow = signal == SIGSEGV && address + stack_overflow_reach >= sp &&
                        address <= sp + stack_overflow_reach;
  t.busy = true;
  record_fault(t, signal, info, uc, overflow);
  if (overflow) {
    // No stack is left below the fault. Only the record is made here; the handler returns into
    // the trampoline on the reserve stack, and the translator runs there in ordinary context.
    char* top = t_altstack.reserve_top();
    // A translator that overflows the reserve stack itself cannot be translated again.
    const bool on_reserve = top != nullptr && sp < reinterpret_cast<std::uintptr_t>(top) &&
                            sp + reserve_stack_bytes + guard_bytes + stack_overflow_reach >=
                                reinterpret_cast<std::uintptr_t>(top);
    if (top == nullptr || on_reserve) {
      t.busy = false;
      pass_on(signal, info, context);
      return;
    }
    auto* slots = reinterpret_cast<std::uint64_t*>(top - 16);
    slots[0] = static_cast<std::uint64_t>(r[REG_RIP]) + 1;
    slots[1] = static_cast<std::uint64_t>(sp);
    r[REG_RSP] = reinterpret_cast<greg_t>(slots);
    r[REG_RIP] = reinterpret_cast<greg_t>(&platform_overflow_trampoline);
    return;
  }
  auto* slot = reinterpret_cast<std::uint64_t*>(sp - 8);
  *slot = static_cast<std::uint64_t>(r[REG_RIP]) + 1;
  r[REG_RSP] = static_cast<greg_t>(sp - 8);
  r[REG_RIP] = reinterpret_cast<greg_t>(&platform_fault_trampoline);
}

void install_handlers() {
  for (int signal : fault_signals) {
    struct sigaction action{};
    action.sa_sigaction = fault_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &g_previous[signal]);
  }
}

}  // namespace

_se_translator_function _set_se_translator(_se_translator_function routine) {
  if (routine != nullptr) {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    t_altstack.ensure();
  }
  fault_tls& t = t_fault;
  const _se_translator_function previous = t.routine;
  t.routine = routine;
  return previous;
}
