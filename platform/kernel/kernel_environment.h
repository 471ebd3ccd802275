// The process environment and current folder under their Windows names, on setenv(3)/unsetenv(3)
// and getcwd(3).
#pragma once

#include "platform/kernel/kernel.h"

// A null value removes the variable. FALSE (ERROR_INVALID_PARAMETER) for an empty name or one holding '='.
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
// The current folder into the buffer; its length without the terminator, or the size needed (with
// the terminator) when the buffer is too small; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD buffer_length, LPSTR buffer);
