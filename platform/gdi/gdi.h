// GDI calls under their Windows names: device contexts over cairo surfaces with their attribute
// state, DIB sections, bitmaps, block transfers, pixels, printing to PDF files.
#pragma once

#include <cstdint>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

using HDC = struct dc_handle_tag*;
using HGDIOBJ = void*;
using HBITMAP = struct bitmap_handle_tag*;
using HPEN = struct pen_handle_tag*;
using HFONT = struct font_handle_tag*;
using HRGN = struct region_handle_tag*;
using HPALETTE = struct palette_handle_tag*;
using HICON = struct icon_handle_tag*;
using HCURSOR = HICON;
using HMETAFILE = struct metafile_handle_tag*;
using HENHMETAFILE = struct enh_metafile_handle_tag*;
using COLORREF = DWORD;
using LPBYTE = BYTE*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;
using LPPOINT = POINT*;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO is 44 bytes");

struct BITMAPV5HEADER {
  DWORD bV5Size;
  LONG bV5Width;
  LONG bV5Height;
  WORD bV5Planes;
  WORD bV5BitCount;
  DWORD bV5Compression;
  DWORD bV5SizeImage;
  LONG bV5XPelsPerMeter;
  LONG bV5YPelsPerMeter;
  DWORD bV5ClrUsed;
  DWORD bV5ClrImportant;
  DWORD bV5RedMask;
  DWORD bV5GreenMask;
  DWORD bV5BlueMask;
  DWORD bV5AlphaMask;
  DWORD bV5CSType;
  LONG bV5Endpoints[9];
  DWORD bV5GammaRed;
  DWORD bV5GammaGreen;
  DWORD bV5GammaBlue;
  DWORD bV5Intent;
  DWORD bV5ProfileData;
  DWORD bV5ProfileSize;
  DWORD bV5Reserved;
};
static_assert(sizeof(BITMAPV5HEADER) == 124, "BITMAPV5HEADER is 124 bytes");

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};

struct DOCINFOA {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
  LPCSTR lpszDatatype;
  DWORD fwType;
};

// Only the part of the device-mode record that callers read: the device name first.
struct DEVMODEA {
  BYTE dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;
  short dmPaperWidth;
};

struct XFORM {
  float eM11;
  float eM12;
  float eM21;
  float eM22;
  float eDx;
  float eDy;
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int TECHNOLOGY = 2;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int DT_METAFILE = 5;
constexpr int MM_TEXT = 1;
constexpr int MM_HIMETRIC = 3;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
constexpr int R2_COPYPEN = 13;
constexpr int BLACKONWHITE = 1;
constexpr int GM_COMPATIBLE = 1;
constexpr int AD_COUNTERCLOCKWISE = 1;
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr int DM_OUT_BUFFER = 2;
constexpr DWORD CLR_INVALID = 0xFFFFFFFFu;
constexpr int GDI_ERROR = -1;
constexpr int SIMPLEREGION = 2;

// ---- device contexts --------------------------------------------------------------------------
// A memory DC over a 1 x 1 monochrome stand-in until a bitmap is selected; the screen has no
// display here, so a null argument gives a plain memory DC.
HDC CreateCompatibleDC(HDC dc);
// "DISPLAY" gives a memory DC; "WINSPOOL" with a printer device opens a PDF document under the
// printer's folder (see OpenPrinterA); other drivers fail with ERROR_NOT_SUPPORTED.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* init);
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* init);
BOOL DeleteDC(HDC dc);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int state);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID out);
int GetDeviceCaps(HDC dc, int index);
// DCs here carry no clip region of their own: a null region (drop the clip) answers SIMPLEREGION;
// selecting a region fails with ERROR_CALL_NOT_IMPLEMENTED (0).
int SelectClipRgn(HDC dc, HRGN region);

// ---- bitmaps ----------------------------------------------------------------------------------
// 32-bit top-down or bottom-up sections; the pixels live until DeleteObject.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags);

// ---- transfers and pixels ---------------------------------------------------------------------
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int x_source, int y_source, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int x_source, int y_source, int cx_source,
                int cy_source, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int cx, int cy, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetNearestColor(HDC dc, COLORREF color);

// ---- attribute state --------------------------------------------------------------------------
int GetMapMode(HDC dc);
int SetMapMode(HDC dc, int mode);
BOOL GetWindowOrgEx(HDC dc, LPPOINT out);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetWindowExtEx(HDC dc, LPSIZE out);
BOOL GetViewportExtEx(HDC dc, LPSIZE out);
BOOL GetBrushOrgEx(HDC dc, LPPOINT out);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT out);
COLORREF GetDCBrushColor(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF GetDCPenColor(HDC dc);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
int GetPolyFillMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetROP2(HDC dc);
int SetROP2(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
int SetGraphicsMode(HDC dc, int mode);
int GetArcDirection(HDC dc);
int SetArcDirection(HDC dc, int direction);
UINT GetTextAlign(HDC dc);
UINT SetTextAlign(HDC dc, UINT flags);
int GetTextCharacterExtra(HDC dc);
int SetTextCharacterExtra(HDC dc, int extra);
BOOL SetTextJustification(HDC dc, int extra, int count);
DWORD SetMapperFlags(HDC dc, DWORD flags);
BOOL GetMiterLimit(HDC dc, float* limit);
BOOL SetMiterLimit(HDC dc, float limit, float* previous);
BOOL DPtoLP(HDC dc, LPPOINT points, int count);
BOOL LPtoDP(HDC dc, LPPOINT points, int count);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* r);
UINT SetBoundsRect(HDC dc, const RECT* r, UINT flags);
UINT GetBoundsRect(HDC dc, LPRECT r, UINT flags);

// ---- printing: documents go to PDF files ------------------------------------------------------
int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
using ABORTPROC = BOOL (*)(HDC, int);
int SetAbortProc(HDC dc, ABORTPROC proc);
// Printers are folders under $XDG_DATA_HOME/zelq/printers/<name>/ (the folder "PDF" always
// exists); a document is written there as <document name>.pdf.
BOOL OpenPrinterA(LPSTR name, HANDLE* printer, void* defaults);
BOOL ClosePrinter(HANDLE printer);
LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR device, DEVMODEA* out, const DEVMODEA* in, DWORD mode);

// ---- icons, cursors -----------------------------------------------------------------------------
HICON CreateIconIndirect(const ICONINFO* info);
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);

// ---- metafile records ----------------------------------------------------------------------------
struct HANDLETABLE {
  HGDIOBJ objectHandle[1];
};
struct METARECORD {
  DWORD rdSize;  // in 16-bit words
  WORD rdFunction;
  WORD rdParm[1];
};
using MFENUMPROC = int (*)(HDC dc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM data);
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
// The kind of a GDI object handle; 0 for anything else.
DWORD GetObjectType(HGDIOBJ object);

// ---- calls with no counterpart here: FALSE / 0 / GDI_ERROR with ERROR_CALL_NOT_IMPLEMENTED -------
// No metafile can be made or read here, so none is played or walked.
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM data);
BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, const METARECORD* record, UINT objects);
// Glyph-index measuring needs a GDI font in the DC; fonts here are GDI+ fonts.
struct ABC {
  int abcA;
  UINT abcB;
  int abcC;
};
BOOL GetTextExtentPointI(HDC dc, WORD* glyphs, int count, LPSIZE size);
BOOL GetTextExtentExPointI(HDC dc, WORD* glyphs, int count, int max_extent, INT* fit, INT* dx, LPSIZE size);
BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, WORD* glyphs, ABC* widths);
BOOL GetCharWidthI(HDC dc, UINT first, UINT count, WORD* glyphs, INT* widths);
BOOL MaskBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int x_source, int y_source, HBITMAP mask,
             int x_mask, int y_mask, DWORD rop);
BOOL AngleArc(HDC dc, int x, int y, DWORD radius, float start, float sweep);
BOOL ArcTo(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL PolyBezier(HDC dc, const POINT* points, DWORD count);
BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count);
BOOL PolylineTo(HDC dc, const POINT* points, DWORD count);
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD count);
BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int count);
BOOL PolyDraw(HDC dc, const POINT* points, const BYTE* types, int count);
BOOL Chord(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL Pie(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL RoundRect(HDC dc, int l, int t, int r, int b, int w, int h);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int w, int h);
BOOL InvertRgn(HDC dc, HRGN region);
BOOL PaintRgn(HDC dc, HRGN region);
int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* r);
BOOL DrawFocusRect(HDC dc, const RECT* r);
BOOL FloodFill(HDC dc, int x, int y, COLORREF color);
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL GdiComment(HDC dc, UINT size, const BYTE* data);
int ExtEscape(HDC dc, int escape, int in_size, LPCSTR in, int out_size, LPSTR out);
int Escape(HDC dc, int escape, int count, LPCSTR in, LPVOID out);
int DrawEscape(HDC dc, int escape, int in_size, LPCSTR in);
UINT RealizePalette(HDC dc);
BOOL UpdateColors(HDC dc);
HDC ResetDCA(HDC dc, const DEVMODEA* mode);
int GetPath(HDC dc, LPPOINT points, LPBYTE types, int count);
