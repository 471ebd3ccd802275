// The imaging component (WIC) as the visual layer calls it: the factory (CLSID_WICImagingFactory2
// through CoCreateInstance), decoders and their frames, format converters, palettes, encoders
// with their frames and property bags, streams, bitmaps over memory, and the metadata query
// paths of GIF. Decoding and encoding stand on FreeImage's memory I/O; GIF files are read with
// giflib so that every frame keeps its own rectangle, indices and blocks.
#pragma once

#include "platform/com/com_stream.h"

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using WICColor = std::uint32_t;  // 0xAARRGGBB, straight alpha
using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;
using REFGUID = const GUID&;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_VECTOR = 0x1000;

struct CAUB {
  ULONG cElems;
  BYTE* pElems;
};

// The value kinds the GIF paths and the encoder options use.
struct PROPVARIANT {
  VARTYPE vt;
  union {
    BYTE bVal;
    std::uint16_t uiVal;
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    float fltVal;
    CAUB caub;
  };
};
using VARIANT = PROPVARIANT;

void PropVariantInit(PROPVARIANT* value);
// Frees what a vector value owns and empties it.
HRESULT PropVariantClear(PROPVARIANT* value);
HRESULT VariantClear(VARIANT* value);

constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = static_cast<HRESULT>(0x88982F05u);
constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = static_cast<HRESULT>(0x88982F0Cu);
constexpr HRESULT WINCODEC_ERR_PALETTEUNAVAILABLE = static_cast<HRESULT>(0x88982F45u);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTFOUND = static_cast<HRESULT>(0x88982F40u);
constexpr HRESULT WINCODEC_ERR_CODECNOTHUMBNAIL = static_cast<HRESULT>(0x88982F44u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = static_cast<HRESULT>(0x88982F62u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = static_cast<HRESULT>(0x88982F80u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = static_cast<HRESULT>(0x88982F81u);
constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = static_cast<HRESULT>(0x88982F8Cu);

// Pixel formats of the stand-in's converters and codecs.
inline constexpr GUID GUID_WICPixelFormat8bppIndexed = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x04}};
inline constexpr GUID GUID_WICPixelFormat24bppBGR = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};
inline constexpr GUID GUID_WICPixelFormat32bppBGR = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0e}};
inline constexpr GUID GUID_WICPixelFormat32bppBGRA = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};
inline constexpr GUID GUID_WICPixelFormatDontCare = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x00}};

inline constexpr GUID GUID_ContainerFormatBmp = {0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
inline constexpr GUID GUID_ContainerFormatPng = {0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
inline constexpr GUID GUID_ContainerFormatJpeg = {0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
inline constexpr GUID GUID_ContainerFormatGif = {0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
inline constexpr GUID GUID_ContainerFormatTiff = {0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
inline constexpr GUID GUID_ContainerFormatIco = {0xa3a860c4, 0x338f, 0x4c17, {0x91, 0x9a, 0xfb, 0xa4, 0xb5, 0x62, 0x8f, 0x21}};

inline constexpr CLSID CLSID_WICImagingFactory2 = {0x317d06e8, 0x5f24, 0x433d, {0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2}};
inline constexpr CLSID CLSID_WICImagingFactory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

enum WICDecodeOptions : DWORD { WICDecodeMetadataCacheOnDemand = 0, WICDecodeMetadataCacheOnLoad = 1 };
enum WICBitmapEncoderCacheOption : DWORD { WICBitmapEncoderCacheInMemory = 0, WICBitmapEncoderCacheTempFile = 1, WICBitmapEncoderNoCache = 2 };
enum WICBitmapDitherType : DWORD { WICBitmapDitherTypeNone = 0, WICBitmapDitherTypeSolid = 0 };
enum WICBitmapPaletteType : DWORD { WICBitmapPaletteTypeCustom = 0, WICBitmapPaletteTypeMedianCut = 1 };

struct WICRect {
  int X, Y, Width, Height;
};

struct PROPBAG2 {
  DWORD dwType;
  VARTYPE vt;
  const char16_t* pstrName;
};
struct IErrorLog;

struct IWICPalette : IUnknown {
  static constexpr IID iid = {0x00000040, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT InitializeCustom(const WICColor* colours, UINT count) = 0;
  virtual HRESULT GetColorCount(UINT* count) = 0;
  virtual HRESULT GetColors(UINT count, WICColor* colours, UINT* actual) = 0;

protected:
  ~IWICPalette() = default;
};

struct IWICBitmapSource : IUnknown {
  static constexpr IID iid = {0x00000120, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  // Rows of the rectangle (the whole source when null), stride bytes apart, into size bytes.
  virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* pixels) = 0;
  virtual HRESULT CopyPalette(IWICPalette* palette) = 0;

protected:
  ~IWICBitmapSource() = default;
};

struct IWICBitmap : IWICBitmapSource {
  static constexpr IID iid = {0x00000121, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};

protected:
  ~IWICBitmap() = default;
};

struct IWICMetadataQueryReader : IUnknown {
  static constexpr IID iid = {0x30989668, 0xe1c9, 0x4597, {0xb3, 0x95, 0x45, 0x8e, 0xed, 0xb8, 0x08, 0xdf}};
  // A path such as "/logscrdesc/Width"; WINCODEC_ERR_PROPERTYNOTFOUND when the file has none.
  virtual HRESULT GetMetadataByName(const char16_t* name, PROPVARIANT* value) = 0;

protected:
  ~IWICMetadataQueryReader() = default;
};

struct IWICBitmapFrameDecode : IWICBitmapSource {
  static constexpr IID iid = {0x3b16811b, 0x6a43, 0x4ec9, {0xa8, 0x13, 0x3d, 0x93, 0x0c, 0x13, 0xb9, 0x40}};
  virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) = 0;

protected:
  ~IWICBitmapFrameDecode() = default;
};

struct IWICBitmapDecoder : IUnknown {
  static constexpr IID iid = {0x9edde9e7, 0x8dee, 0x47ea, {0x99, 0xdf, 0xe6, 0xfa, 0xf2, 0xed, 0x44, 0xbf}};
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;
  // The file-level paths; WINCODEC_ERR_UNSUPPORTEDOPERATION for formats without them.
  virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) = 0;
  // The global colour table; WINCODEC_ERR_PALETTEUNAVAILABLE without one.
  virtual HRESULT CopyPalette(IWICPalette* palette) = 0;

protected:
  ~IWICBitmapDecoder() = default;
};

struct IWICFormatConverter : IWICBitmapSource {
  static constexpr IID iid = {0x00000301, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  // Until it succeeds the converter has no size, format or pixels (WINCODEC_ERR_NOTINITIALIZED).
  virtual HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format, WICBitmapDitherType dither,
                             IWICPalette* palette, double alpha_threshold, WICBitmapPaletteType palette_type) = 0;

protected:
  ~IWICFormatConverter() = default;
};

struct IPropertyBag2 : IUnknown {
  static constexpr IID iid = {0x22f55882, 0x280b, 0x11d0, {0xa8, 0xa9, 0x00, 0xa0, 0xc9, 0x0c, 0x20, 0x04}};
  virtual HRESULT Read(ULONG count, PROPBAG2* names, IErrorLog* log, VARIANT* values, HRESULT* results) = 0;
  // Options the encoder knows ("ImageQuality", a VT_R4 of 0.0 to 1.0, for JPEG); others fail.
  virtual HRESULT Write(ULONG count, PROPBAG2* names, VARIANT* values) = 0;

protected:
  ~IPropertyBag2() = default;
};

struct IWICBitmapFrameEncode : IUnknown {
  static constexpr IID iid = {0x00000105, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT Initialize(IPropertyBag2* options) = 0;
  virtual HRESULT SetSize(UINT width, UINT height) = 0;
  // Proposes a format; answers with the one the container will write.
  virtual HRESULT SetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT WritePixels(UINT lines, UINT stride, UINT size, BYTE* pixels) = 0;
  virtual HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) = 0;
  virtual HRESULT Commit() = 0;

protected:
  ~IWICBitmapFrameEncode() = default;
};

struct IWICBitmapEncoder : IUnknown {
  static constexpr IID iid = {0x00000103, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption option) = 0;
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) = 0;
  // Writes the encoded file to the stream: every frame must have been committed.
  virtual HRESULT Commit() = 0;

protected:
  ~IWICBitmapEncoder() = default;
};

struct IWICStream : IStream {
  static constexpr IID iid = {0x135ff860, 0x22b7, 0x4ddf, {0xb0, 0xf6, 0x21, 0x8f, 0x4f, 0x29, 0x9a, 0x43}};
  // Reads and writes go to the other stream from then on.
  virtual HRESULT InitializeFromIStream(IStream* stream) = 0;

protected:
  ~IWICStream() = default;
};

struct IWICImagingFactory : IUnknown {
  static constexpr IID iid = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
  // Decodes by content: GIF through giflib, every other format FreeImage reads through it.
  virtual HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                          IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT CreateEncoder(REFGUID container, const GUID* vendor, IWICBitmapEncoder** encoder) = 0;
  virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) = 0;
  virtual HRESULT CreatePalette(IWICPalette** palette) = 0;
  virtual HRESULT CreateStream(IWICStream** stream) = 0;
  // A bitmap holding a copy of the pixels.
  virtual HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride, UINT size,
                                         BYTE* pixels, IWICBitmap** bitmap) = 0;

protected:
  ~IWICImagingFactory() = default;
};
