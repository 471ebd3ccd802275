// Icons from .ico files (LoadImageW with LR_LOADFROMFILE) read through FreeImage's ICO plug-in,
// and DrawIconEx onto a DC of the GDI stand-in.
#pragma once

#include <cstddef>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/resources/resources.h"

constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0;
constexpr UINT LR_LOADFROMFILE = 0x10;
constexpr UINT DI_MASK = 1;
constexpr UINT DI_IMAGE = 2;
constexpr UINT DI_NORMAL = 3;

// An icon of the file's own image of cx × cy (cx and cy 0: the file's first image); of several
// images of that size the deepest. Its colour bitmap holds premultiplied pixels (images without
// alpha get it from their AND mask), its mask is white where the icon is clear. Null with
// ERROR_FILE_NOT_FOUND for a file that cannot be read, ERROR_RESOURCE_DATA_NOT_FOUND for one that
// is no sound icon file, ERROR_RESOURCE_TYPE_NOT_FOUND when no image has the size, and
// ERROR_NOT_SUPPORTED for anything but an icon from a file (no module here carries images).
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// The same with the file name in the process's narrow text (UTF-8).
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// Draws the icon at (x, y) in logical units, scaled to cx × cy (0: its own size). A colour image
// with alpha is blended over the DC's pixels; one without is drawn as Windows does, the DC's pixels
// ANDed with the mask then XORed with the image (a monochrome icon: both halves of its mask).
// The step of animated cursors is ignored; a flicker-free brush is not offered
// (ERROR_CALL_NOT_IMPLEMENTED).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH brush, UINT flags);

namespace platform::imaging {
// Whether an icon file's image headers are ones FreeImage's icon reader can take safely: it
// trusts each image's bitmap header, and a bit count it does not know or a palette larger than
// the depth allows makes it read past its own buffers. Images stored as PNG are left to the PNG
// reader, within an icon's size.
bool icon_file_sound(const unsigned char* bytes, std::size_t size);
// LoadImageW's reading of the file's bytes: the icon of the image of cx × cy (0 × 0: the first).
HICON icon_from_bytes(const unsigned char* bytes, std::size_t size, int cx, int cy);
}  // namespace platform::imaging
