// Process snapshots of the tool-help library under their Windows names, from /proc.
#pragma once

#include "platform/kernel/kernel.h"

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002u;

// The 64-bit layout (8-byte heap id, so 304 bytes where the 32-bit one has 296).
struct PROCESSENTRY32 {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  char szExeFile[260];
};

// Every process /proc shows, by ascending id: its parent, thread count, base priority (8 for
// nice 0, as the normal class) and executable file name (the name the kernel keeps for it when
// the executable cannot be read). Only TH32CS_SNAPPROCESS; other kinds ERROR_NOT_SUPPORTED.
// The snapshot is closed with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
// dwSize must hold the record's size; FALSE with ERROR_NO_MORE_FILES after the last process.
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);
