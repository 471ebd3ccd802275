// System information, atoms and environment expansion under their Windows names: the processor
// count from sysconf(3), the process's atom tables, %NAME% expansion from the environment.
#pragma once

#include "platform/kernel/kernel.h"

using ATOM_VALUE = WORD;

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  std::uintptr_t dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;

// The processors online, the page size and the architecture of this build.
void GetSystemInfo(SYSTEM_INFO* info);
// A 64-bit process on a 64-bit system: never under emulation; FALSE only for a null output.
BOOL IsWow64Process(HANDLE process, BOOL* wow64);

// Atoms: values 1 ... 0xBFFF are integer atoms named "#<value>"; strings get values from 0xC000
// on, counted per name, in a local table (the process's) and a global one (also the process's:
// nothing here is shared between processes). The name getters answer the characters copied,
// 0 with ERROR_INVALID_HANDLE for an unknown atom, ERROR_INVALID_PARAMETER for atom 0 or a null
// buffer, and ERROR_INSUFFICIENT_BUFFER (truncated copy) when the name does not fit.
ATOM_VALUE AddAtomA(LPCSTR name);
ATOM_VALUE GlobalAddAtomA(LPCSTR name);
ATOM_VALUE DeleteAtom(ATOM_VALUE atom);
ATOM_VALUE GlobalDeleteAtom(ATOM_VALUE atom);
UINT GetAtomNameA(ATOM_VALUE atom, LPSTR buffer, int size);
UINT GlobalGetAtomNameA(ATOM_VALUE atom, LPSTR buffer, int size);

// %NAME% replaced by the variable's value; an unset variable, or a lone '%', stays as written.
// The length needed with the terminator; the text is written only when it fits in size units.
DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* target, DWORD size);
