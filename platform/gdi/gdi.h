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
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr WORD CA_NEGATIVE = 1;
constexpr WORD CA_LOG_FILTER = 2;
constexpr int GM_COMPATIBLE = 1;
constexpr int AD_COUNTERCLOCKWISE = 1;
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr int DM_OUT_BUFFER = 2;
constexpr DWORD CLR_INVALID = 0xFFFFFFFFu;
constexpr int GDI_ERROR = -1;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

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
// Selects a bitmap (memory DCs), a font or a brush; answers the object it replaces. A new DC's
// brush is DC_BRUSH, which fills in the DC brush colour (SetDCBrushColor, white at first): the
// framework's drawing sets that colour before each shape. A brush selected here (a solid one,
// a stock one, NULL_BRUSH) is what PatBlt(PATCOPY) and the shape, region, path and flood fills
// paint with until DC_BRUSH is selected again.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID out);
// A bitmap's BITMAP, as GetObjectA; a font's LOGFONTW as it was created (92 bytes).
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
// The bitmap (OBJ_BITMAP) or font (OBJ_FONT) selected into a DC; a memory DC's own 1 x 1 bitmap
// is not handed out (null, ERROR_INVALID_HANDLE), nor are pens, brushes and palettes, which DCs
// here do not select (null, ERROR_NOT_SUPPORTED).
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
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
// The path bracket. Text output between BeginPath and EndPath adds the outlines of its glyphs
// instead of drawing; FillPath (the DC brush colour, the polygon fill mode), StrokePath (the DC pen
// colour, one pixel wide) and StrokeAndFillPath draw the closed path and discard it. Each fails
// with ERROR_INVALID_PARAMETER when there is no path in the state it needs.
BOOL BeginPath(HDC dc);
BOOL EndPath(HDC dc);
BOOL AbortPath(HDC dc);
BOOL CloseFigure(HDC dc);
BOOL FillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);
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

// ---- shapes, regions and fills over cairo, aliased as GDI draws ---------------------------------
// Outlines use the DC pen colour one device pixel wide, fills the DC brush colour (no GDI pens or
// brushes are selected here); a shape's outline covers the pixels from left/top to right - 1 and
// bottom - 1. Arcs, chords and pies run in the DC's arc direction from the radial through the
// first point to the radial through the second. The *To calls start at the current position and
// leave it at their last point.
constexpr int AD_CLOCKWISE = 2;
constexpr BYTE PT_CLOSEFIGURE = 1;
constexpr BYTE PT_LINETO = 2;
constexpr BYTE PT_BEZIERTO = 4;
constexpr BYTE PT_MOVETO = 6;
constexpr UINT FLOODFILLBORDER = 0;
constexpr UINT FLOODFILLSURFACE = 1;
// Regions in device pixels (pixman rectangle sets); DeleteObject frees them.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int x, int y);
BOOL PtInRegion(HRGN region, int x, int y);
// The icon at (x, y) in its own size: where its mask is black its colour pixels are laid over the
// DC (opaque when they carry no alpha), elsewhere they are XORed onto it.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// A ternary raster operation per pixel: the foreground one (low three bytes of rop) where the
// mask bitmap is white, the background one (high byte of rop) where it is black; no mask is the
// foreground everywhere. The pattern is the DC brush colour.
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

// ---- calls with no counterpart here: FALSE / 0 / GDI_ERROR with ERROR_CALL_NOT_IMPLEMENTED -------
// No metafile can be made or read here, so none is played or walked.
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM data);
BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, const METARECORD* record, UINT objects);
BOOL GdiComment(HDC dc, UINT size, const BYTE* data);
int ExtEscape(HDC dc, int escape, int in_size, LPCSTR in, int out_size, LPSTR out);
int Escape(HDC dc, int escape, int count, LPCSTR in, LPVOID out);
int DrawEscape(HDC dc, int escape, int in_size, LPCSTR in);
UINT RealizePalette(HDC dc);
BOOL UpdateColors(HDC dc);
HDC ResetDCA(HDC dc, const DEVMODEA* mode);
int GetPath(HDC dc, LPPOINT points, LPBYTE types, int count);

// ---- fonts and text: LOGFONT faces resolved through fontconfig, measured with FreeType, drawn
// with pango on the DC's surface -------------------------------------------------------------------
// Heights follow LOGFONT: negative is the em size in pixels, positive the cell height, 0 the default.
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[32];
};
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[32];
};
static_assert(sizeof(LOGFONTA) == 60 && sizeof(LOGFONTW) == 92, "LOGFONT layouts");

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICW) == 60, "TEXTMETRICW is 60 bytes");

struct PANOSE {
  BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast, bStrokeVariation, bArmStyle, bLetterform,
      bMidline, bXHeight;
};

// The four name fields hold byte offsets from the start of the record to UTF-16 texts after it.
struct OUTLINETEXTMETRICW {
  UINT otmSize;
  TEXTMETRICW otmTextMetrics;
  BYTE otmFiller;
  PANOSE otmPanoseNumber;
  UINT otmfsSelection;
  UINT otmfsType;
  int otmsCharSlopeRise;
  int otmsCharSlopeRun;
  int otmItalicAngle;
  UINT otmEMSquare;
  int otmAscent;
  int otmDescent;
  UINT otmLineGap;
  UINT otmsCapEmHeight;
  UINT otmsXHeight;
  RECT otmrcFontBox;
  int otmMacAscent;
  int otmMacDescent;
  UINT otmMacLineGap;
  UINT otmusMinimumPPEM;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize;
  int otmsStrikeoutPosition;
  int otmsUnderscoreSize;
  int otmsUnderscorePosition;
  char* otmpFamilyName;
  char* otmpFaceName;
  char* otmpStyleName;
  char* otmpFullName;
};

struct ABC {
  int abcA;
  UINT abcB;
  int abcC;
};
struct ABCFLOAT {
  float abcfA;
  float abcfB;
  float abcfC;
};
struct KERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  int iKernAmount;
};
struct FIXED {
  WORD fract;
  short value;
};
struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  short gmCellIncX;
  short gmCellIncY;
};
struct DRAWTEXTPARAMS {
  UINT cbSize;
  int iTabLength;
  int iLeftMargin;
  int iRightMargin;
  UINT uiLengthDrawn;
};

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT ETO_OPAQUE = 2;
constexpr UINT ETO_CLIPPED = 4;
constexpr UINT ETO_GLYPH_INDEX = 0x10;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_TABSTOP = 0x80;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_EXTERNALLEADING = 0x200;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_HIDEPREFIX = 0x100000;
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_NATIVE = 2;
constexpr UINT GGO_BEZIER = 3;
constexpr UINT GGO_GRAY2_BITMAP = 4;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr UINT GGO_GLYPH_INDEX = 0x80;
constexpr UINT GGO_UNHINTED = 0x100;
constexpr DWORD GCP_USEKERNING = 0x0008;
constexpr DWORD GDI_ERROR_DWORD = 0xFFFFFFFFu;

HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// The stock objects this platform has: DEFAULT_GUI_FONT (17), SYSTEM_FONT (13), the solid
// stock brushes (0 to 4), NULL_BRUSH (5) and DC_BRUSH (18). Stock objects survive DeleteObject.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int DC_BRUSH = 18;
HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
int GetBkMode(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetTextFaceA(HDC dc, int count, LPSTR face);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// Narrow texts are Windows-1252 here, as the A calls of a western system read them.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* clip, LPCSTR text, UINT count, const INT* dx);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* clip, LPCWSTR text, UINT count, const INT* dx);
// ExtTextOut with no options, clip or widths. ETO_GLYPH_INDEX takes the text as 16-bit glyph ids
// of the selected font's face (in both forms), drawn with cairo's glyph output.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// Answers the drawn extent as MAKELONG(width, height).
LONG TabbedTextOutA(HDC dc, int x, int y, LPCSTR text, int count, int tab_count, const INT* tabs, int tab_origin);
DWORD GetTabbedTextExtentA(HDC dc, LPCSTR text, int count, int tab_count, const INT* tabs);
LONG TabbedTextOutW(HDC dc, int x, int y, LPCWSTR text, int count, int tab_count, const INT* tabs, int tab_origin);
DWORD GetTabbedTextExtentW(HDC dc, LPCWSTR text, int count, int tab_count, const INT* tabs);
// Answers the height of the drawn text, 0 on failure.
int DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT r, UINT format, DRAWTEXTPARAMS* params);
using GRAYSTRINGPROC = BOOL (*)(HDC dc, LPARAM data, int count);
BOOL GrayStringA(HDC dc, HBRUSH brush, GRAYSTRINGPROC proc, LPARAM data, int count, int x, int y, int cx, int cy);
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, INT* widths);
BOOL GetCharWidthFloatA(HDC dc, UINT first, UINT last, float* widths);
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths);
BOOL GetCharABCWidthsFloatA(HDC dc, UINT first, UINT last, ABCFLOAT* widths);
// Glyph indices, or first .. first + count - 1 when the array is null.
BOOL GetCharWidthI(HDC dc, UINT first, UINT count, WORD* glyphs, INT* widths);
BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, WORD* glyphs, ABC* widths);
BOOL GetTextExtentPointI(HDC dc, WORD* glyphs, int count, LPSIZE size);
BOOL GetTextExtentExPointI(HDC dc, WORD* glyphs, int count, int max_extent, INT* fit, INT* dx, LPSIZE size);
// Pairs of the font's kerning table between Windows-1252 characters; a null array or 0 asks
// for the count.
DWORD GetKerningPairsA(HDC dc, DWORD count, KERNINGPAIR* pairs);
UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* metrics);
// Table tags as GDI takes them (the four letters in memory order); 0 is the whole font file.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size);
// Every format (with or without GGO_GLYPH_INDEX): metrics, the 1-bit and 2/4/8-level gray
// bitmaps, and the outline as TTPOLYGONHEADER/TTPOLYCURVE records (GGO_NATIVE quadratic,
// GGO_BEZIER cubic), hinted at the pixel size unless GGO_UNHINTED; a null buffer or size 0 asks
// for the size.
constexpr WORD TT_PRIM_LINE = 1;
constexpr WORD TT_PRIM_QSPLINE = 2;
constexpr WORD TT_PRIM_CSPLINE = 3;
constexpr DWORD TT_POLYGON_TYPE = 24;
struct POINTFX {
  FIXED x;
  FIXED y;
};
struct TTPOLYGONHEADER {
  DWORD cb;
  DWORD dwType;
  POINTFX pfxStart;
};
struct TTPOLYCURVE {
  WORD wType;
  WORD cpfx;
  POINTFX apfx[1];
};
DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix);
DWORD GetFontLanguageInfo(HDC dc);
constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 1;
// The selected face's glyph id of each UTF-16 unit; a character the face lacks gets 0, or 0xFFFF
// with GGI_MARK_NONEXISTING_GLYPHS. Answers the count, GDI_ERROR_DWORD on failure.
DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, WORD* glyphs, DWORD flags);
struct GCP_RESULTSW {
  DWORD lStructSize;
  LPWSTR lpOutString;
  UINT* lpOrder;
  int* lpDx;
  int* lpCaretPos;
  char* lpClass;
  LPWSTR lpGlyphs;
  UINT nGlyphs;
  int nMaxFit;
};
constexpr DWORD GCP_MAXEXTENT = 0x100000;
// Left-to-right placement, one glyph per UTF-16 unit, kerned with GCP_USEKERNING; the arrays
// given are filled for the characters placed (nGlyphs of them); answers MAKELONG(width, height),
// 0 on failure.
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int max_extent, GCP_RESULTSW* results, DWORD flags);
BOOL GetAspectRatioFilterEx(HDC dc, LPSIZE size);

// ---- world transform and colour adjustment ----------------------------------------------------
constexpr int GM_ADVANCED = 2;
constexpr DWORD MWT_IDENTITY = 1;
constexpr DWORD MWT_LEFTMULTIPLY = 2;
constexpr DWORD MWT_RIGHTMULTIPLY = 3;
// Setting and modifying need GM_ADVANCED, as on Windows; GDI text and the drawn controls follow it.
BOOL SetWorldTransform(HDC dc, const XFORM* transform);
BOOL GetWorldTransform(HDC dc, XFORM* transform);
BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode);
struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  short caContrast;
  short caBrightness;
  short caColorfulness;
  short caRedGreenTint;
};
// Kept per DC (saved and restored with it) and checked against the ranges GDI allows.
BOOL GetColorAdjustment(HDC dc, COLORADJUSTMENT* adjustment);
BOOL SetColorAdjustment(HDC dc, const COLORADJUSTMENT* adjustment);

// ---- drawn controls and states, in the classic three-dimensional colours ------------------------
constexpr UINT BDR_RAISEDOUTER = 0x1;
constexpr UINT BDR_SUNKENOUTER = 0x2;
constexpr UINT BDR_RAISEDINNER = 0x4;
constexpr UINT BDR_SUNKENINNER = 0x8;
constexpr UINT EDGE_RAISED = 0x5;
constexpr UINT EDGE_SUNKEN = 0xA;
constexpr UINT BF_LEFT = 0x1;
constexpr UINT BF_TOP = 0x2;
constexpr UINT BF_RIGHT = 0x4;
constexpr UINT BF_BOTTOM = 0x8;
constexpr UINT BF_RECT = 0xF;
constexpr UINT BF_DIAGONAL = 0x10;
constexpr UINT BF_MIDDLE = 0x800;
constexpr UINT BF_SOFT = 0x1000;
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT BF_FLAT = 0x4000;
constexpr UINT BF_MONO = 0x8000;
// Edges along the sides; diagonal edges answer FALSE with ERROR_CALL_NOT_IMPLEMENTED.
BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags);
constexpr UINT DFC_CAPTION = 1;
constexpr UINT DFC_MENU = 2;
constexpr UINT DFC_SCROLL = 3;
constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFCS_CAPTIONCLOSE = 0x0;
constexpr UINT DFCS_SCROLLUP = 0x0;
constexpr UINT DFCS_SCROLLDOWN = 0x1;
constexpr UINT DFCS_SCROLLLEFT = 0x2;
constexpr UINT DFCS_SCROLLRIGHT = 0x3;
constexpr UINT DFCS_BUTTONCHECK = 0x0;
constexpr UINT DFCS_BUTTONRADIO = 0x4;
constexpr UINT DFCS_BUTTONPUSH = 0x10;
constexpr UINT DFCS_INACTIVE = 0x100;
constexpr UINT DFCS_PUSHED = 0x200;
constexpr UINT DFCS_CHECKED = 0x400;
constexpr UINT DFCS_FLAT = 0x4000;
constexpr UINT DFCS_MONO = 0x8000;
// Buttons (push, check, radio), scroll arrows and the caption's close button; other kinds
// answer FALSE with ERROR_CALL_NOT_IMPLEMENTED.
BOOL DrawFrameControl(HDC dc, RECT* r, UINT type, UINT state);
using DRAWSTATEPROC = BOOL (*)(HDC dc, LPARAM data, WPARAM w_data, int cx, int cy);
constexpr UINT DST_COMPLEX = 0x0;
constexpr UINT DST_TEXT = 0x1;
constexpr UINT DST_PREFIXTEXT = 0x2;
constexpr UINT DST_ICON = 0x3;
constexpr UINT DST_BITMAP = 0x4;
constexpr UINT DSS_NORMAL = 0x0;
constexpr UINT DSS_UNION = 0x10;
constexpr UINT DSS_DISABLED = 0x20;
constexpr UINT DSS_MONO = 0x80;
constexpr UINT DSS_RIGHT = 0x8000;
// The source is drawn into a transparent work image of (cx, cy) (0: its own size), whose coverage
// then lands in the state's colours.
BOOL DrawStateA(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM w_data, int x, int y, int cx, int cy,
                UINT flags);
// The same with the texts of DST_TEXT and DST_PREFIXTEXT in UTF-16.
BOOL DrawStateW(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM w_data, int x, int y, int cx, int cy,
                UINT flags);
struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  std::uintptr_t lbHatch;
};
using GOBJENUMPROC = int (*)(LPVOID logical_object, LPARAM data);
// The device's solid pens and brushes in the sixteen basic colours; the answer is the last
// value the callback gave, which stops the walk when it is 0.
int EnumObjects(HDC dc, int type, GOBJENUMPROC proc, LPARAM data);
