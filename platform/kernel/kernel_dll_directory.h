// The folder the library loader searches first for a bare library name, under its Windows names.
// Every library of this system is linked into the program, so the folder is kept for whoever asks
// for it rather than handed to the dynamic loader.
#pragma once

#include "platform/kernel/kernel.h"

// Null or an empty text restores the default search (no folder of its own). Always TRUE.
BOOL SetDllDirectoryA(LPCSTR folder);
// The folder set last into the buffer: its length without the terminator when it fits, else the
// size needed with the terminator (buffer untouched); 0 with no folder set.
DWORD GetDllDirectoryA(DWORD size, LPSTR buffer);
