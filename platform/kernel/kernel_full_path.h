// The full form of a path: relative to the working folder made absolute, "." and ".." folded
// away, the file system never asked (as on Windows, the path need not exist).
#pragma once

#include "platform/kernel/kernel.h"

// The length without the terminating zero when the buffer holds it; else the size the buffer
// needs (the zero counted) and nothing written. `file_part`, when given, points at the last
// component in the buffer (null when the path ends with '/'). 0 with ERROR_INVALID_NAME for a
// null or empty path.
DWORD GetFullPathNameA(LPCSTR file_name, DWORD buffer_size, LPSTR buffer, LPSTR* file_part);
