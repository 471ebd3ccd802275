// Raising a software exception and reading a file's times under their Windows names.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_time.h"

// Hands the code to the calling thread's fault translator (platform/debug/fault.h) with a record
// of the code, the flags and at most 15 arguments; the translator is expected to throw. A thread
// without one, or whose translator returns, ends the process as an unhandled exception does.
[[noreturn]] void RaiseException(DWORD code, DWORD flags, DWORD argument_count, const ULONG_PTR* arguments);

// The file's times as ticks of 100 ns since 1601: creation (the status change time here, as the
// file systems keep no birth time for every file), last access and last write. A null output is
// skipped; FALSE with ERROR_INVALID_HANDLE for a handle that is not a file.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write);
