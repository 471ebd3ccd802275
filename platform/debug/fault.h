// Processor faults delivered as C++ exceptions on threads that ask for it: the per-thread
// translator hook (_set_se_translator) over sigaction, a per-thread sigaltstack and a
// trampoline that throws from ordinary (not signal) context.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u;
constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003u;
constexpr DWORD EXCEPTION_SINGLE_STEP = 0x80000004u;
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095u;
constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;
constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1u;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  void* ExceptionAddress;
  DWORD NumberParameters;
  // Access violations: [0] 0 read, 1 write, 8 execute; [1] the address accessed.
  ULONG_PTR ExceptionInformation[15];
};

// The processor state at the fault (x86-64 general registers).
struct CONTEXT {
  std::uint64_t Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, Rsp;
  std::uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
  std::uint64_t Rip, EFlags;
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  CONTEXT* ContextRecord;
};

// Receives the code and the record of a fault on the thread that installed it, in ordinary
// (not signal) context, and is expected to throw. The record belongs to the thread and stays
// valid until its next fault.
using _se_translator_function = void (*)(unsigned int code, EXCEPTION_POINTERS* pointers);

// Installs `routine` for the calling thread only and returns the one it replaces. Null
// removes translation: the thread's faults then take their default course (the process is
// killed, or a handler that was installed before ours, such as a sanitizer's, reports it).
_se_translator_function _set_se_translator(_se_translator_function routine);
