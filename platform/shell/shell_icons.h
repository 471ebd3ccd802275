// The icons a file carries, under the shell's names: an icon file (.ico) carries one icon, read
// through the icon stand-in (LoadImageW); programs and libraries here carry no icon resources, so
// any other file gives none (ERROR_RESOURCE_TYPE_NOT_FOUND). Icons are freed with DestroyIcon.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

// The icon at the index (only 0 exists in an icon file): its first image; null when there is none.
HICON ExtractIconW(HINSTANCE instance, LPCWSTR file, UINT index);
// The icon at the index in two sizes, large (32 × 32) and small (16 × 16), each the file's first
// image when it has none of that size; either output may be null. The count of icons extracted
// (0 or 1), or, with index -1 and no outputs, the count the file carries.
UINT ExtractIconExA(LPCSTR file, int index, HICON* large, HICON* small, UINT count);
