// FreeImage's header over the platform's Windows types: FreeImage declares the same names
// (BYTE, DWORD, RGBQUAD, BITMAPINFO, ...) unless told they exist, and ours have its sizes.
#pragma once

#include "platform/gdi/gdi.h"

#ifndef _WINDOWS_
#define _WINDOWS_
#endif
#include <FreeImage.h>
