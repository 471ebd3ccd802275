// The imaging component over FreeImage and giflib. Every bitmap source holds its pixels decoded
// once, top-down with tight rows, in one of four formats (8-bit indexed, 24-bit BGR, 32-bit BGR
// and BGRA); converters make a new copy in the format asked for, encoders hand the committed
// frame to FreeImage's writer in memory and copy the result to their stream.
#include "platform/imaging/wic.h"

#include "platform/gdi/gdi.h"
#include "platform/imaging/gif_bounds.h"
#include "platform/imaging/picture_bounds.h"

#ifndef _WINDOWS_
#define _WINDOWS_
#endif
#include <FreeImage.h>
#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Larger pictures are refused before their memory is asked for.
constexpr std::uint64_t wic_max_side = 32768;
// A picture of 8192 × 8192 pixels just fits (2^26), while 32768 × 32768 passes the side limit and
// fails this one. At 4 bytes per pixel the largest picture takes 2^28 bytes, so byte sizes of
// checked pictures fit the 32-bit UINT the interfaces use.
constexpr std::uint64_t wic_max_pixels = std::uint64_t{1} << 26;
// Reaching this count ends the GIF walk in decode_gif; the frames read up to then are kept.
constexpr std::size_t wic_max_frames = 4096;

// Reference counting and interface lookup for the classes below. An id listed in Also is answered
// with the same Interface pointer, so list just interfaces that Interface itself derives from.
template <class Interface, class... Also>
class com_impl : public Interface {
public:
  virtual ~com_impl() = default;
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // With an empty Also the fold over || gives false, leaving IUnknown and Interface as the
    // accepted ids.
    if (riid == IUnknown::iid || riid == Interface::iid || ((riid == Also::iid) || ...)) {
      *out = static_cast<Interface*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override {
    // The new count is kept in a local because the member is gone once the object has deleted
    // itself.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

private:
  // Starts at one: whoever calls new already owns a reference and hands it on or releases it,
  // without an AddRef.
  std::atomic<ULONG> m_references{1};
};

// Nulls the caller's pointer as well, so a second call on the same pointer does nothing.
template <class T>
void release_com(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Also serves as the test for a supported format: 0 means a format this component does not hold,
// and callers check for it before they size or divide up any memory.
unsigned bytes_per_pixel(const GUID& format) {
  if (format == GUID_WICPixelFormat8bppIndexed) return 1;
  if (format == GUID_WICPixelFormat24bppBGR) return 3;
  if (format == GUID_WICPixelFormat32bppBGR || format == GUID_WICPixelFormat32bppBGRA) return 4;
  return 0;
}

// Decoded pixels: rows top-down, width × bytes per pixel each, with the palette of indexed ones.
struct wic_picture {
  GUID format = GUID_WICPixelFormat32bppBGRA;
  UINT width = 0, height = 0;
  std::vector<BYTE> bytes;
  std::vector<WICColor> palette;
  // Rows carry no padding, unlike FreeImage's scan lines, which are aligned to 4 bytes. A 24-bit
  // picture 5 pixels wide has rows of 15 bytes here and of 16 there, so the two are copied row by
  // row.
  std::size_t row() const { return static_cast<std::size_t>(width) * bytes_per_pixel(format); }
};
using wic_picture_ptr = std::shared_ptr<const wic_picture>;

// Copies a rectangle of the picture to a buffer with its own stride; a null rect means the whole
// picture. An empty rectangle inside the picture succeeds before the buffer is looked at, so out
// may then be null.
HRESULT copy_rows(const wic_picture& p, const WICRect* rect, UINT stride, UINT size, BYTE* out) {
  const WICRect whole{0, 0, static_cast<int>(p.width), static_cast<int>(p.height)};
  const WICRect r = rect != nullptr ? *rect : whole;
  // The signs are tested first, so the casts keep their values, and two non-negative ints add up
  // to at most 2^32 - 2, which cannot wrap an unsigned 32-bit sum.
  if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || static_cast<UINT>(r.X) + static_cast<UINT>(r.Width) > p.width ||
      static_cast<UINT>(r.Y) + static_cast<UINT>(r.Height) > p.height)
    return E_INVALIDARG;
  if (r.Width == 0 || r.Height == 0) return S_OK;
  if (out == nullptr) return E_INVALIDARG;
  const unsigned bpp = bytes_per_pixel(p.format);
  const std::size_t line = static_cast<std::size_t>(r.Width) * bpp;
  if (stride < line) return E_INVALIDARG;
  // The last row needs its pixels but not the rest of its stride: 3 rows of 10 bytes at stride 16
  // need 16 × 2 + 10 = 42 bytes, not 48. The sum is done in 64 bits so that a huge stride cannot
  // wrap past the check.
  if (static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(r.Height - 1) + line > size)
    return WINCODEC_ERR_INSUFFICIENTBUFFER;
  for (int y = 0; y < r.Height; ++y)
    std::memcpy(out + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y),
                p.bytes.data() + p.row() * static_cast<std::size_t>(r.Y + y) + static_cast<std::size_t>(r.X) * bpp, line);
  return S_OK;
}

// ---- palettes -------------------------------------------------------------------------------

class wic_palette : public com_impl<IWICPalette> {
public:
  // Replaces whatever the palette held. A count of 0 with null colours is accepted and leaves it
  // empty.
  HRESULT InitializeCustom(const WICColor* colours, UINT count) override {
    if (count > 256 || (count > 0 && colours == nullptr)) return E_INVALIDARG;
    m_colours.assign(colours, colours + count);
    return S_OK;
  }
  HRESULT GetColorCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<UINT>(m_colours.size());
    return S_OK;
  }
  // Copies the smaller of the two counts and reports it: asked for 256 colours of a 16-entry
  // palette, it writes 16 and sets actual to 16. A smaller count truncates without an error.
  HRESULT GetColors(UINT count, WICColor* colours, UINT* actual) override {
    if (colours == nullptr || actual == nullptr) return E_INVALIDARG;
    *actual = std::min(count, static_cast<UINT>(m_colours.size()));
    std::copy_n(m_colours.begin(), *actual, colours);
    return S_OK;
  }
  // Open to palette_colours, which takes the whole list at once after a source has filled it.
  std::vector<WICColor> m_colours;
};

// An empty list is reported as an unavailable palette, which is the answer for pictures that are
// not indexed. The colours go through InitializeCustom, so the palette object may be of any class.
HRESULT fill_palette(const std::vector<WICColor>& colours, IWICPalette* palette) {
  if (palette == nullptr) return E_INVALIDARG;
  if (colours.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  return palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size()));
}

// The colours of another object's palette, through the interface alone.
std::vector<WICColor> palette_colours(IWICBitmapSource* source) {
  std::vector<WICColor> colours;
  auto* palette = new wic_palette;
  // A failed CopyPalette leaves the result empty; the caller is not told why.
  if (SUCCEEDED(source->CopyPalette(palette))) colours = palette->m_colours;
  // Drops the creation reference. The colours were copied out first because this may delete the
  // palette.
  palette->Release();
  return colours;
}

// ---- sources --------------------------------------------------------------------------------

template <class Interface, class... Also>
class source_impl : public com_impl<Interface, IWICBitmapSource, Also...> {
public:
  // Like the other getters here, answers not initialised until m_picture is set. That matters for
  // a converter, which exists before it has a source; frames and bitmaps get their picture before
  // they are handed out.
  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    if (!m_picture) return WINCODEC_ERR_NOTINITIALIZED;
    *width = m_picture->width;
    *height = m_picture->height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if (!m_picture) return WINCODEC_ERR_NOTINITIALIZED;
    *format = m_picture->format;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* pixels) override {
    if (!m_picture) return WINCODEC_ERR_NOTINITIALIZED;
    return copy_rows(*m_picture, rect, stride, size, pixels);
  }
  HRESULT CopyPalette(IWICPalette* palette) override {
    if (!m_picture) return WINCODEC_ERR_NOTINITIALIZED;
    return fill_palette(m_picture->palette, palette);
  }

  // Shared and const: a frame uses the decoder's pixels without copying them and keeps them alive
  // after the decoder is released. Public because the factory and the decoder set it from outside.
  wic_picture_ptr m_picture;
};

// Needs nothing beyond source_impl; CreateBitmapFromMemory fills in its picture.
class wic_bitmap : public source_impl<IWICBitmap> {};

// A source read whole through the interface, whatever object stands behind it.
bool read_source(IWICBitmapSource* source, wic_picture& out) {
  UINT w = 0, h = 0;
  if (source == nullptr || FAILED(source->GetSize(&w, &h)) || FAILED(source->GetPixelFormat(&out.format))) return false;
  const unsigned bpp = bytes_per_pixel(out.format);
  // The source may be any object with the interface, so its size is held to the limits before
  // memory is allocated from it. Both sides are tested, then the product in 64 bits.
  if (bpp == 0 || w > wic_max_side || h > wic_max_side || std::uint64_t{w} * h > wic_max_pixels) return false;
  out.width = w;
  out.height = h;
  out.bytes.resize(out.row() * h);
  // An empty picture skips the copy, as its vector may have no storage to point at. The casts to
  // UINT lose nothing, since the checks above hold the size to 2^28 bytes.
  if (w > 0 && h > 0 && FAILED(source->CopyPixels(nullptr, static_cast<UINT>(out.row()), static_cast<UINT>(out.bytes.size()), out.bytes.data())))
    return false;
  // A source that gives no palette still counts as read; its indices then all fall past the empty
  // palette and to_bgra makes them transparent black.
  if (out.format == GUID_WICPixelFormat8bppIndexed) out.palette = palette_colours(source);
  return true;
}

// ---- conversions ----------------------------------------------------------------------------

// Indexed pixels through the palette (indices past it read as transparent black); BGR gains an
// opaque alpha.
wic_picture to_bgra(const wic_picture& from) {
  // BGRA is the meeting point of the conversions: wic_converter brings its input here first and
  // goes on to to_indexed or drop_alpha. The input must be in one of the four supported formats
  // with its rows filled.
  wic_picture to;
  to.format = GUID_WICPixelFormat32bppBGRA;
  to.width = from.width;
  to.height = from.height;
  const std::size_t count = static_cast<std::size_t>(from.width) * from.height;
  to.bytes.resize(count * 4);
  const unsigned bpp = bytes_per_pixel(from.format);
  for (std::size_t i = 0; i < count; ++i) {
    BYTE* d = &to.bytes[i * 4];
    const BYTE* s = &from.bytes[i * bpp];
    if (bpp == 1) {
      // A palette may be shorter than the largest index in the pixels, so each index is checked
      // before the lookup.
      const WICColor c = s[0] < from.palette.size() ? from.palette[s[0]] : 0;
      // WICColor is 0xAARRGGBB, and taking it from the low byte up gives the B, G, R, A order of
      // the pixels: 0xFF102030 becomes 30 20 10 FF.
      d[0] = static_cast<BYTE>(c);
      d[1] = static_cast<BYTE>(c >> 8);
      d[2] = static_cast<BYTE>(c >> 16);
      d[3] = static_cast<BYTE>(c >> 24);
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      // The fourth byte of 32-bit BGR is filler and may hold anything, so it is replaced with 255
      // rather than taken as alpha.
      d[3] = bpp == 4 && from.format == GUID_WICPixelFormat32bppBGRA ? s[3] : 255;
    }
  }
  return to;
}

// Discards alpha without blending: a fully transparent pixel comes out opaque in whatever colour
// its bytes held. The input must have 4 bytes per pixel, and the target format must be one of the
// two BGR ones.
wic_picture drop_alpha(const wic_picture& bgra, const GUID& format) {
  wic_picture to;
  to.format = format;
  to.width = bgra.width;
  to.height = bgra.height;
  const std::size_t count = static_cast<std::size_t>(bgra.width) * bgra.height;
  const unsigned bpp = bytes_per_pixel(format);
  to.bytes.resize(count * bpp);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(&to.bytes[i * bpp], &bgra.bytes[i * 4], 3);
    // Fills the spare byte of 32-bit BGR with 255, so the pixel is opaque even to a reader that
    // takes it as alpha.
    if (bpp == 4) to.bytes[i * 4 + 3] = 255;
  }
  return to;
}

// Up to 256 colours chosen by FreeImage's Wu quantiser; pixels with alpha at or below the
// threshold × 255 (when the threshold is above 0) take one more, transparent entry.
bool to_indexed(const wic_picture& bgra, double threshold, wic_picture& to) {
  to.format = GUID_WICPixelFormat8bppIndexed;
  to.width = bgra.width;
  to.height = bgra.height;
  to.bytes.assign(static_cast<std::size_t>(bgra.width) * bgra.height, 0);
  to.palette.clear();
  // An empty picture is a valid result with no pixels and no palette, settled before FreeImage is
  // asked for a bitmap.
  if (bgra.width == 0 || bgra.height == 0) return true;
  FIBITMAP* rgb = FreeImage_Allocate(static_cast<int>(bgra.width), static_cast<int>(bgra.height), 24);
  if (rgb == nullptr) return false;
  for (UINT y = 0; y < bgra.height; ++y) {
    BYTE* line = FreeImage_GetScanLine(rgb, static_cast<int>(bgra.height - 1 - y));
    // Takes the three colour bytes and leaves alpha behind; the quantiser works on 24-bit pixels,
    // and the loop further down reads alpha from the BGRA input again.
    for (UINT x = 0; x < bgra.width; ++x) std::memcpy(line + x * 3, &bgra.bytes[(static_cast<std::size_t>(y) * bgra.width + x) * 4], 3);
  }
  FIBITMAP* indexed = FreeImage_ColorQuantizeEx(rgb, FIQ_WUQUANT, threshold > 0.0 ? 255 : 256, 0, nullptr);
  // Released before the result is checked, so the failing path frees it too.
  FreeImage_Unload(rgb);
  if (indexed == nullptr) return false;
  const RGBQUAD* colours = FreeImage_GetPalette(indexed);
  const unsigned used = FreeImage_GetColorsUsed(indexed);
  for (unsigned i = 0; i < used && i < 256; ++i)
    to.palette.push_back(0xFF000000u | static_cast<WICColor>(colours[i].rgbRed) << 16 |
                         static_cast<WICColor>(colours[i].rgbGreen) << 8 | colours[i].rgbBlue);
  // A threshold of 0.5 gives 127.5, so alpha 127 counts as clear and 128 does not.
  const double limit = threshold * 255.0;
  bool any_clear = false;
  for (UINT y = 0; y < bgra.height; ++y) {
    const BYTE* line = FreeImage_GetScanLine(indexed, static_cast<int>(bgra.height - 1 - y));
    for (UINT x = 0; x < bgra.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * bgra.width + x;
      // With a threshold of 0 no pixel is clear, not even one whose alpha is 0; its colour is kept
      // as opaque.
      const bool clear = threshold > 0.0 && bgra.bytes[i * 4 + 3] <= limit;
      any_clear |= clear;
      to.bytes[i] = clear ? static_cast<BYTE>(to.palette.size()) : line[x];
    }
  }
  FreeImage_Unload(indexed);
  if (any_clear) to.palette.push_back(0);
  return true;
}

// Does its whole work in Initialize, which keeps a converted copy; the getters inherited from
// source_impl then answer from it, and the source is not needed afterwards. The dither type,
// palette and palette type are accepted but have no effect.
class wic_converter : public source_impl<IWICFormatConverter> {
public:
  HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format, WICBitmapDitherType, IWICPalette*,
                     double alpha_threshold, WICBitmapPaletteType) override {
    if (source == nullptr) return E_INVALIDARG;
    // One converter serves one source; a further conversion needs a new object.
    if (m_picture) return WINCODEC_ERR_WRONGSTATE;
    if (bytes_per_pixel(format) == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    wic_picture from;
    if (!read_source(source, from)) return WINCODEC_ERR_BADIMAGE;
    auto made = std::make_shared<wic_picture>();
    if (from.format == format) {
      *made = std::move(from);
    } else if (format == GUID_WICPixelFormat32bppBGRA) {
      *made = to_bgra(from);
    } else if (format == GUID_WICPixelFormat8bppIndexed) {
      // Whatever the input format, it goes through BGRA first, so each target needs one routine
      // instead of one per pair: 24-bit BGR to 32-bit BGR runs to_bgra and then drop_alpha.
      if (!to_indexed(to_bgra(from), alpha_threshold, *made)) return E_OUTOFMEMORY;
    } else {
      *made = drop_alpha(to_bgra(from), format);
    }
    // Set as the last step, so an Initialize that failed leaves the converter uninitialised and
    // able to try again.
    m_picture = std::move(made);
    return S_OK;
  }
};

// ---- metadata -------------------------------------------------------------------------------

struct meta_value {
  // Says which field counts: bytes for a VT_UI1 vector, number for the scalar types.
  // GetMetadataByName makes the same choice.
  VARTYPE vt = VT_EMPTY;
  ULONG number = 0;
  std::vector<BYTE> bytes;
};
using meta_map = std::map<std::u16string, meta_value>;

meta_value meta_number(VARTYPE vt, ULONG number) { return meta_value{vt, number, {}}; }

class wic_query_reader : public com_impl<IWICMetadataQueryReader> {
public:
  // Shares the map with the decoder or frame it came from, so the reader stays usable after they
  // are released.
  explicit wic_query_reader(std::shared_ptr<const meta_map> values) : m_values(std::move(values)) {}
  HRESULT GetMetadataByName(const char16_t* name, PROPVARIANT* value) override {
    if (name == nullptr) return E_INVALIDARG;
    // A path is matched as one exact string, case included; it is not split or parsed, so only the
    // spellings stored by decode_gif are found.
    const auto found = m_values->find(name);
    if (found == m_values->end()) return WINCODEC_ERR_PROPERTYNOTFOUND;
    // A null value turns the call into a test of whether the path exists.
    if (value == nullptr) return S_OK;
    PropVariantInit(value);
    const meta_value& m = found->second;
    value->vt = m.vt;
    switch (m.vt) {
      case VT_UI1: value->bVal = static_cast<BYTE>(m.number); break;
      case VT_UI2: value->uiVal = static_cast<std::uint16_t>(m.number); break;
      case VT_UI4: value->ulVal = m.number; break;
      case VT_BOOL: value->boolVal = m.number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_UI1 | VT_VECTOR: {
        value->caub.cElems = static_cast<ULONG>(m.bytes.size());
        // Allocated with malloc because PropVariantClear releases it with free. At least one byte
        // is asked for, since malloc(0) may return null and would be taken for a lack of memory.
        value->caub.pElems = static_cast<BYTE*>(std::malloc(std::max<std::size_t>(m.bytes.size(), 1)));
        if (value->caub.pElems == nullptr) {
          // The type was set before the switch; resetting it keeps the caller from seeing a vector
          // that was not allocated.
          value->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
        if (!m.bytes.empty()) std::memcpy(value->caub.pElems, m.bytes.data(), m.bytes.size());
        break;
      }
      default: break;
    }
    return S_OK;
  }

private:
  std::shared_ptr<const meta_map> m_values;
};

// ---- decoding -------------------------------------------------------------------------------

struct decoded_frame {
  wic_picture_ptr pixels;
  std::shared_ptr<const meta_map> metadata;  // null: the format has no frame paths
};

// The result of one decode, filled by decode_gif or decode_still and then held const by the
// decoder. Stills set the container and one frame; the file metadata and global palette stay empty
// for them.
struct decoded_file {
  GUID container{};
  std::vector<decoded_frame> frames;
  std::shared_ptr<const meta_map> metadata;
  std::vector<WICColor> global_palette;
};

class wic_frame_decode : public source_impl<IWICBitmapFrameDecode> {
public:
  HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    if (reader == nullptr) return E_INVALIDARG;
    *reader = nullptr;
    if (!m_metadata) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    *reader = new wic_query_reader(m_metadata);
    return S_OK;
  }
  // Null for stills, whose frames then answer the metadata query as unsupported.
  std::shared_ptr<const meta_map> m_metadata;
};

// A view of a file already decoded in full: no call here reads the stream or decodes again, and
// the objects it hands out share its data.
class wic_decoder : public com_impl<IWICBitmapDecoder> {
public:
  explicit wic_decoder(std::shared_ptr<const decoded_file> file) : m_file(std::move(file)) {}
  HRESULT GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_file->container;
    return S_OK;
  }
  HRESULT GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<UINT>(m_file->frames.size());
    return S_OK;
  }
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (index >= m_file->frames.size()) return WINCODEC_ERR_FRAMEMISSING;
    // Each call makes a new frame object over the same pixels, so asking twice for an index costs
    // no second copy.
    auto* made = new wic_frame_decode;
    made->m_picture = m_file->frames[index].pixels;
    made->m_metadata = m_file->frames[index].metadata;
    *frame = made;
    return S_OK;
  }
  HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    if (reader == nullptr) return E_INVALIDARG;
    *reader = nullptr;
    if (!m_file->metadata) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    *reader = new wic_query_reader(m_file->metadata);
    return S_OK;
  }
  // Answers with the GIF's global palette as stored, all opaque; the transparent entry is cleared
  // in the frames' own palettes. For a still it is empty and reported as unavailable.
  HRESULT CopyPalette(IWICPalette* palette) override { return fill_palette(m_file->global_palette, palette); }

private:
  std::shared_ptr<const decoded_file> m_file;
};

// The read position of gif_read over a byte vector. It borrows the vector, which must live until
// the giflib handle is closed.
struct gif_bytes {
  const std::vector<BYTE>* data;
  std::size_t at;
};

// The input callback of giflib. It returns fewer bytes than asked for at the end of the data,
// which giflib takes as a read error; at stays within the size, so the subtraction cannot wrap.
int gif_read(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<gif_bytes*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(count), in->data->size() - in->at);
  std::memcpy(out, in->data->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// A missing colour map gives an empty palette, and each colour starts opaque; decode_gif clears
// the transparent one later, frame by frame.
std::vector<WICColor> gif_colours(const ColorMapObject* map) {
  std::vector<WICColor> colours;
  if (map == nullptr || map->Colors == nullptr) return colours;
  for (int i = 0; i < map->ColorCount && i < 256; ++i)
    colours.push_back(0xFF000000u | static_cast<WICColor>(map->Colors[i].Red) << 16 |
                      static_cast<WICColor>(map->Colors[i].Green) << 8 | map->Colors[i].Blue);
  return colours;
}

// The frames with their own rectangles and indices, as the file stores them; the paths of the
// logical screen, the application extension and each frame's descriptor and control block.
// A file cut short keeps the frames read whole before the cut.
bool decode_gif(const std::vector<BYTE>& whole, decoded_file& out) {
  // giflib is given only the frames whose claims the file's own bytes can back.
  const std::vector<BYTE> bytes = platform::imaging::gif_sound_copy(whole.data(), whole.size());
  // An empty copy means there is nothing to decode, and the file is refused before giflib is
  // opened.
  if (bytes.empty()) return false;
  gif_bytes in{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, gif_read, &error);
  if (gif == nullptr) return false;
  out.container = GUID_ContainerFormatGif;
  out.global_palette = gif_colours(gif->SColorMap);
  auto file_meta = std::make_shared<meta_map>();
  (*file_meta)[u"/logscrdesc/Width"] = meta_number(VT_UI2, static_cast<ULONG>(gif->SWidth));
  (*file_meta)[u"/logscrdesc/Height"] = meta_number(VT_UI2, static_cast<ULONG>(gif->SHeight));
  (*file_meta)[u"/logscrdesc/PixelAspectRatio"] = meta_number(VT_UI1, gif->AspectByte);
  (*file_meta)[u"/logscrdesc/GlobalColorTableFlag"] = meta_number(VT_BOOL, gif->SColorMap != nullptr);
  (*file_meta)[u"/logscrdesc/BackgroundColorIndex"] = meta_number(VT_UI1, static_cast<ULONG>(gif->SBackGroundColor) & 0xFF);
  meta_map control;  // the control block waiting for the next image
  bool done = false;
  while (!done) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // Errors inside the loop break out of it instead of returning, so the handle is closed below
    // and the frames already collected survive.
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      const GifImageDesc& d = gif->Image;
      const std::uint64_t w = static_cast<std::uint64_t>(std::max(d.Width, 0)), h = static_cast<std::uint64_t>(std::max(d.Height, 0));
      // A frame over a limit ends the walk rather than being skipped, so the kept frames are an
      // unbroken run from the start of the file. The sides are tested before w × h × 1 byte is
      // allocated.
      if (w > wic_max_side || h > wic_max_side || w * h > wic_max_pixels || out.frames.size() >= wic_max_frames) break;
      auto pixels = std::make_shared<wic_picture>();
      pixels->format = GUID_WICPixelFormat8bppIndexed;
      pixels->width = static_cast<UINT>(w);
      pixels->height = static_cast<UINT>(h);
      pixels->bytes.assign(w * h, 0);
      // A frame's own colour map replaces the global one. Either way the frame gets its own copy,
      // which the transparency step below can change without touching other frames.
      pixels->palette = d.ColorMap != nullptr ? gif_colours(d.ColorMap) : out.global_palette;
      // Hides the function's parameter of the same name until the end of this block; here it says
      // whether every row of the frame was read.
      bool whole = true;
      if (w > 0) {
        // An interlaced GIF stores its rows in four passes, and each line read goes straight to
        // its final row. With 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        // Other frames take one pass in steps of 1.
        static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes && whole; ++pass)
          for (std::uint64_t y = d.Interlace ? start[pass] : 0; y < h && whole; y += d.Interlace ? step[pass] : 1)
            whole = DGifGetLine(gif, pixels->bytes.data() + y * w, static_cast<int>(w)) != GIF_ERROR;
      }
      // A frame with missing rows is dropped, and the walk ends, as the data after a failed line
      // cannot be followed.
      if (!whole) break;
      // Starts from the pending control block, so its /grctlext paths join the frame's own. A
      // frame without a control block lacks those paths, and a query for them finds nothing.
      auto frame_meta = std::make_shared<meta_map>(control);
      (*frame_meta)[u"/imgdesc/Left"] = meta_number(VT_UI2, static_cast<ULONG>(d.Left) & 0xFFFF);
      (*frame_meta)[u"/imgdesc/Top"] = meta_number(VT_UI2, static_cast<ULONG>(d.Top) & 0xFFFF);
      (*frame_meta)[u"/imgdesc/Width"] = meta_number(VT_UI2, static_cast<ULONG>(w));
      (*frame_meta)[u"/imgdesc/Height"] = meta_number(VT_UI2, static_cast<ULONG>(h));
      (*frame_meta)[u"/imgdesc/LocalColorTableFlag"] = meta_number(VT_BOOL, d.ColorMap != nullptr);
      (*frame_meta)[u"/imgdesc/InterlaceFlag"] = meta_number(VT_BOOL, d.Interlace ? 1 : 0);
      // As the imaging component does, the frame's palette shows its transparent entry clear.
      const auto flag = control.find(u"/grctlext/TransparencyFlag");
      if (flag != control.end() && flag->second.number != 0) {
        // Present whenever the flag is, since both are stored together from the same control
        // block.
        const ULONG t = control[u"/grctlext/TransparentColorIndex"].number;
        // Clears the alpha and keeps the colour: 0xFF112233 becomes 0x00112233. An index past the
        // palette changes nothing; to_bgra already reads such pixels as transparent.
        if (t < pixels->palette.size()) pixels->palette[t] &= 0x00FFFFFFu;
      }
      out.frames.push_back({std::move(pixels), std::move(frame_meta)});
      // A control block applies to one image; left in place, its delay and transparency would
      // carry over to the next frame.
      control.clear();
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
      std::vector<std::vector<BYTE>> blocks;
      bool whole = true;
      // giflib signals the end of the extension with a null block, so an extension without data
      // runs this loop zero times.
      while (block != nullptr) {
        // The first byte of a giflib block is its length and the data follows it. The data is
        // copied because the next call reuses the same buffer.
        blocks.emplace_back(block + 1, block + 1 + block[0]);
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          whole = false;
          break;
        }
      }
      if (!whole) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && !blocks.empty() && blocks[0].size() >= 4) {
        const std::vector<BYTE>& g = blocks[0];
        // The first byte packs several fields. For 0x09 the disposal is (9 >> 2) & 7 = 2, the user
        // input flag is 0 and the transparency flag is 1. A second control block before the same
        // image overwrites the first.
        control[u"/grctlext/Disposal"] = meta_number(VT_UI1, (g[0] >> 2) & 7u);
        control[u"/grctlext/UserInputFlag"] = meta_number(VT_BOOL, (g[0] >> 1) & 1u);
        control[u"/grctlext/TransparencyFlag"] = meta_number(VT_BOOL, g[0] & 1u);
        // Stored low byte first, in hundredths of a second: the bytes 2C 01 make 300, or three
        // seconds.
        control[u"/grctlext/Delay"] = meta_number(VT_UI2, g[1] | static_cast<ULONG>(g[2]) << 8);
        control[u"/grctlext/TransparentColorIndex"] = meta_number(VT_UI1, g[3]);
      } else if (code == APPLICATION_EXT_FUNC_CODE && !blocks.empty() && !file_meta->count(u"/appext/application")) {
        // The first application extension that has data wins; the count test above passes over
        // later ones. Its first block is the application's identifier, the rest its data.
        meta_value application{VT_UI1 | VT_VECTOR, 0, blocks[0]};
        // The data sub-blocks as they are stored: each with its size byte in front.
        meta_value data{VT_UI1 | VT_VECTOR, 0, {}};
        // A data block of 01 00 00 is stored as 03 01 00 00, so a reader can step from block to
        // block. The closing zero-length block is not added.
        for (std::size_t i = 1; i < blocks.size(); ++i) {
          data.bytes.push_back(static_cast<BYTE>(blocks[i].size()));
          data.bytes.insert(data.bytes.end(), blocks[i].begin(), blocks[i].end());
        }
        (*file_meta)[u"/appext/application"] = std::move(application);
        (*file_meta)[u"/appext/data"] = std::move(data);
      }
    } else if (type == TERMINATE_RECORD_TYPE) {
      // The trailer ends the walk, so bytes after it are not looked at.
      done = true;
    } else {
      break;
    }
  }
  // Frees the colour maps giflib owns; the palettes above hold copies, so nothing kept refers to
  // the handle.
  DGifCloseFile(gif, &error);
  out.metadata = std::move(file_meta);
  // One whole frame is enough for success, even when the walk ended on an error.
  return !out.frames.empty();
}

// Straight BGRA rows top-down (or BGR, or indices with the palette) of a FreeImage bitmap.
bool picture_from_fibitmap(FIBITMAP* source, wic_picture& out) {
  const unsigned bpp = FreeImage_GetBPP(source);
  FIBITMAP* converted = nullptr;
  FIBITMAP* use = source;
  // 8-bit palette or greyscale, 24-bit and 32-bit bitmaps are copied as they are. Everything else,
  // such as 1-, 4- or 16-bit pixels or 16 bits per channel, is first converted to 32 bits; a type
  // FreeImage cannot convert fails.
  if (FreeImage_GetImageType(source) != FIT_BITMAP || (bpp != 8 && bpp != 24 && bpp != 32) ||
      (bpp == 8 && FreeImage_GetColorType(source) != FIC_PALETTE && FreeImage_GetColorType(source) != FIC_MINISBLACK)) {
    converted = FreeImage_ConvertTo32Bits(source);
    if (converted == nullptr) return false;
    use = converted;
  }
  // Read again from the bitmap in use, since a conversion has changed the depth to 32.
  const unsigned depth = FreeImage_GetBPP(use);
  out.format = depth == 8 ? GUID_WICPixelFormat8bppIndexed : depth == 24 ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
  out.width = FreeImage_GetWidth(use);
  out.height = FreeImage_GetHeight(use);
  out.bytes.resize(out.row() * out.height);
  for (UINT y = 0; y < out.height; ++y)
    std::memcpy(out.bytes.data() + out.row() * y, FreeImage_GetScanLine(use, static_cast<int>(out.height - 1 - y)), out.row());
  if (depth == 8) {
    const RGBQUAD* colours = FreeImage_GetPalette(use);
    const unsigned count = std::min(FreeImage_GetColorsUsed(use), 256u);
    // The transparency table may be shorter than the palette, and entries past its end are opaque:
    // with a table of 3, entry 3 and those after it get alpha 255.
    const BYTE* table = FreeImage_IsTransparent(use) ? FreeImage_GetTransparencyTable(use) : nullptr;
    const int table_size = table != nullptr ? FreeImage_GetTransparencyCount(use) : 0;
    for (unsigned i = 0; i < count && colours != nullptr; ++i) {
      const WICColor alpha = static_cast<int>(i) < table_size ? table[i] : 255;
      out.palette.push_back(alpha << 24 | static_cast<WICColor>(colours[i].rgbRed) << 16 |
                            static_cast<WICColor>(colours[i].rgbGreen) << 8 | colours[i].rgbBlue);
    }
  }
  // Frees just the converted copy; the source stays with the caller, which unloads it.
  if (converted != nullptr) FreeImage_Unload(converted);
  return true;
}

// Doubles as the list of stills that are decoded: an empty GUID makes decode_still turn the file
// away.
GUID container_of(FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_PNG: return GUID_ContainerFormatPng;
    case FIF_BMP: return GUID_ContainerFormatBmp;
    case FIF_JPEG: return GUID_ContainerFormatJpeg;
    case FIF_TIFF: return GUID_ContainerFormatTiff;
    default: return GUID{};
  }
}

// The still formats of the component's own codecs; icons and the rest are not decoded here.
bool decode_still(std::vector<BYTE>& bytes, decoded_file& out) {
  // FreeImage reads from these bytes in place, so the vector must not be resized or freed before
  // the memory handle is closed.
  FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
  if (memory == nullptr) return false;
  bool done = false;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
  if (container_of(format) != GUID{}) {
    // Stays true for a format without a header-only load; its size is then checked after the
    // decode instead.
    bool size_ok = true;
    platform::imaging::picture_claim claim;
    if (FreeImage_FIFSupportsNoPixels(format)) {
      FreeImage_SeekMemory(memory, 0, SEEK_SET);
      FIBITMAP* header = FreeImage_LoadFromMemory(format, memory, FIF_LOAD_NOPIXELS);
      // A header that fails to load leaves the claim at zeros, and the size test below refuses the
      // file.
      if (header != nullptr) claim = {FreeImage_GetWidth(header), FreeImage_GetHeight(header), FreeImage_GetBPP(header)};
      if (header != nullptr) FreeImage_Unload(header);
      const std::uint64_t w = claim.width, h = claim.height;
      size_ok = w > 0 && h > 0 && w <= wic_max_side && h <= wic_max_side && w * h <= wic_max_pixels;
    }
    // Nor a picture the file's bytes cannot hold: its reader would allocate for it first.
    const auto read = [&bytes](std::uint64_t offset, void* into, std::size_t count) -> std::size_t {
      // Follows the read_at contract: nothing past the end, and a short count where the file
      // stops.
      if (offset >= bytes.size()) return 0;
      const std::size_t n = std::min<std::size_t>(count, bytes.size() - static_cast<std::size_t>(offset));
      std::memcpy(into, bytes.data() + offset, n);
      return n;
    };
    size_ok = size_ok && platform::imaging::file_backs_picture(format, claim, bytes.size(), read);
    // The header load moved the read position, and the full load must start from the beginning.
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    // Must be alive during the load below to hear its messages. It is created after the header
    // load, so what was said there does not count against the picture.
    platform::imaging::decode_watch watch;
    FIBITMAP* bitmap = size_ok ? FreeImage_LoadFromMemory(format, memory, format == FIF_JPEG ? JPEG_EXIFROTATE : 0) : nullptr;
    // A picture cut short is refused whole, although the reader returned a bitmap with the missing
    // part filled in.
    if (bitmap != nullptr && watch.ended_early()) {
      FreeImage_Unload(bitmap);
      bitmap = nullptr;
    }
    if (bitmap != nullptr) {
      // Measured on the decoded bitmap: the EXIF rotation may have swapped the sides, and formats
      // without a header-only load have had no size check yet.
      const std::uint64_t w = FreeImage_GetWidth(bitmap), h = FreeImage_GetHeight(bitmap);
      if (w == 0 || h == 0 || w > wic_max_side || h > wic_max_side || w * h > wic_max_pixels) {
        FreeImage_Unload(bitmap);
        bitmap = nullptr;
      }
    }
    if (bitmap != nullptr) {
      auto pixels = std::make_shared<wic_picture>();
      if (picture_from_fibitmap(bitmap, *pixels)) {
        out.container = container_of(format);
        // The null metadata marks a frame without metadata paths.
        out.frames.push_back({std::move(pixels), nullptr});
        done = true;
      }
      // The pixels were copied into the picture, so the bitmap is freed whether or not that copy
      // succeeded.
      FreeImage_Unload(bitmap);
    }
  }
  FreeImage_CloseMemory(memory);
  return done;
}

bool read_whole_stream(IStream* stream, std::vector<BYTE>& bytes) {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  // Keeps the length below 2^31, so the casts to ULONG and DWORD here and in decode_still lose
  // nothing.
  if (stat.cbSize.QuadPart > 0x7FFFFFFFull) return false;
  // Reads from the start wherever the caller left the position; the position is not restored
  // afterwards.
  if (FAILED(stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr))) return false;
  bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
  ULONG got = 0;
  if (!bytes.empty() && FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got))) return false;
  // Trims the vector to what arrived, so a stream that delivers less than its Stat claimed does
  // not leave zeros at the end.
  bytes.resize(got);
  return true;
}

// ---- encoding -------------------------------------------------------------------------------

class wic_property_bag : public com_impl<IPropertyBag2> {
public:
  // The bag knows one property, ImageQuality, and just for JPEG; for other containers it refuses
  // every name.
  explicit wic_property_bag(bool jpeg) : m_jpeg(jpeg) {}
  HRESULT Read(ULONG count, PROPBAG2* names, IErrorLog*, VARIANT* values, HRESULT* results) override {
    if (count > 0 && (names == nullptr || values == nullptr)) return E_INVALIDARG;
    HRESULT outcome = S_OK;
    for (ULONG i = 0; i < count; ++i) {
      // Clears each value before the name is looked at, so unknown properties come back empty
      // rather than holding what the caller had there.
      PropVariantInit(&values[i]);
      const bool known = m_jpeg && names[i].pstrName != nullptr && std::u16string(names[i].pstrName) == u"ImageQuality";
      if (known) {
        values[i].vt = VT_R4;
        values[i].fltVal = quality;
      }
      if (results != nullptr) results[i] = known ? S_OK : E_FAIL;
      // An unknown name fails the call as a whole, but the loop goes on and still fills in the
      // names it knows.
      if (!known) outcome = E_FAIL;
    }
    return outcome;
  }
  HRESULT Write(ULONG count, PROPBAG2* names, VARIANT* values) override {
    if (count > 0 && (names == nullptr || values == nullptr)) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
      // Stops at the first property it refuses; a quality accepted earlier in the same call stays
      // set.
      if (!m_jpeg || names[i].pstrName == nullptr || std::u16string(names[i].pstrName) != u"ImageQuality") return E_FAIL;
      if (values[i].vt != VT_R4) return E_INVALIDARG;
      // Written as a negated range test so that NaN, which fails every comparison, is refused too.
      if (!(values[i].fltVal >= 0.0f && values[i].fltVal <= 1.0f)) return WINCODEC_ERR_VALUEOUTOFRANGE;
      quality = values[i].fltVal;
    }
    return S_OK;
  }
  // Read by wic_frame_encode::Commit. A caller that sets nothing gets 0.9, which the encoder turns
  // into JPEG quality 90.
  float quality = 0.9f;

private:
  bool m_jpeg;
};

// Shared by the encoder and its frame: the frame fills it, the encoder writes it out. Shared
// ownership lets the caller release the frame before committing the encoder.
struct encode_state {
  GUID container{};
  wic_picture frame;
  bool frame_committed = false;
  float quality = 0.9f;
};

class wic_frame_encode : public com_impl<IWICBitmapFrameEncode> {
public:
  explicit wic_frame_encode(std::shared_ptr<encode_state> state) : m_state(std::move(state)) {}
  ~wic_frame_encode() override { release_com(m_options); }

  HRESULT Initialize(IPropertyBag2* options) override {
    if (m_initialised) return WINCODEC_ERR_WRONGSTATE;
    m_initialised = true;
    if (options != nullptr) {
      // Holds on to the bag instead of reading it here, because the quality is taken at Commit; a
      // value written to the bag in between still counts.
      options->AddRef();
      m_options = options;
    }
    return S_OK;
  }
  HRESULT SetSize(UINT width, UINT height) override {
    if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
    // Zero sides are refused, so a width of 0 elsewhere in this class means that SetSize has not
    // succeeded yet.
    if (width == 0 || height == 0 || width > wic_max_side || height > wic_max_side || std::uint64_t{width} * height > wic_max_pixels)
      return E_INVALIDARG;
    m_state->frame.width = width;
    m_state->frame.height = height;
    return S_OK;
  }
  // PNG and BMP keep 32-bit BGRA, JPEG takes 24-bit BGR, GIF 8-bit indices.
  HRESULT SetPixelFormat(WICPixelFormatGUID* format) override {
    // The format goes both ways: the caller passes the one it wants and gets back the one that
    // will be written. It must supply pixels in the returned format, as nothing here converts
    // them.
    if (format == nullptr) return E_INVALIDARG;
    if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
    const GUID& c = m_state->container;
    if (c == GUID_ContainerFormatGif) {
      *format = GUID_WICPixelFormat8bppIndexed;
    } else if (c == GUID_ContainerFormatJpeg) {
      *format = GUID_WICPixelFormat24bppBGR;
    } else if (bytes_per_pixel(*format) == 0) {
      *format = GUID_WICPixelFormat32bppBGRA;
    }
    m_state->frame.format = *format;
    m_format_set = true;
    return S_OK;
  }
  HRESULT WritePixels(UINT lines, UINT stride, UINT size, BYTE* pixels) override {
    // Appends rows below those already written, so a picture may come in several bands from the
    // top down. Size and pixel format must be set first, because the row length depends on both.
    wic_picture& f = m_state->frame;
    if (!m_format_set || f.width == 0) return WINCODEC_ERR_WRONGSTATE;
    // The row count is added in 64 bits, so a huge lines value cannot wrap past the height. As in
    // copy_rows, the last row needs no full stride.
    if (pixels == nullptr || stride < f.row() || m_lines + std::uint64_t{lines} > f.height ||
        (lines > 0 && std::uint64_t{stride} * (lines - 1) + f.row() > size))
      return E_INVALIDARG;
    // Grows to the full height on the first band; later bands find the size unchanged and keep the
    // earlier rows.
    f.bytes.resize(f.row() * f.height);
    for (UINT y = 0; y < lines; ++y)
      std::memcpy(f.bytes.data() + f.row() * (m_lines + y), pixels + static_cast<std::size_t>(stride) * y, f.row());
    m_lines += lines;
    return S_OK;
  }
  HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override {
    wic_picture& f = m_state->frame;
    if (!m_format_set || f.width == 0) return WINCODEC_ERR_WRONGSTATE;
    if (rect != nullptr) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    wic_picture from;
    if (!read_source(source, from)) return WINCODEC_ERR_BADIMAGE;
    // The source must already be in the frame's format; callers run it through a format converter
    // first.
    if (from.format != f.format) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // Fills the rows still missing. With 40 of 100 rows written, the source needs at least 60 rows
    // and its first 60 are taken.
    if (from.width != f.width || from.height < f.height - m_lines) return E_INVALIDARG;
    HRESULT hr = WritePixels(f.height - m_lines, static_cast<UINT>(from.row()), static_cast<UINT>(from.bytes.size()), from.bytes.data());
    // Indices mean nothing without their palette, so the frame takes over the source's.
    if (SUCCEEDED(hr) && f.format == GUID_WICPixelFormat8bppIndexed) f.palette = from.palette;
    return hr;
  }
  HRESULT Commit() override {
    // Every row must have been written; a partly filled frame cannot be committed.
    if (!m_format_set || m_state->frame.width == 0 || m_lines != m_state->frame.height) return WINCODEC_ERR_WRONGSTATE;
    // Recognises the bag made by CreateNewFrame. With no bag, or one of another class, the cast
    // gives null and the default quality stays.
    if (auto* bag = dynamic_cast<wic_property_bag*>(m_options)) m_state->quality = bag->quality;
    m_state->frame_committed = true;
    return S_OK;
  }

private:
  std::shared_ptr<encode_state> m_state;
  IPropertyBag2* m_options = nullptr;
  bool m_initialised = false;
  bool m_format_set = false;
  UINT m_lines = 0;
};

// The reverse of picture_from_fibitmap, for the encoder's Commit. The caller must unload the
// bitmap; null means FreeImage could not allocate it.
FIBITMAP* fibitmap_of(const wic_picture& f) {
  const unsigned bpp = bytes_per_pixel(f.format);
  FIBITMAP* made = FreeImage_Allocate(static_cast<int>(f.width), static_cast<int>(f.height), static_cast<int>(bpp * 8));
  if (made == nullptr) return nullptr;
  for (UINT y = 0; y < f.height; ++y)
    std::memcpy(FreeImage_GetScanLine(made, static_cast<int>(f.height - 1 - y)), f.bytes.data() + f.row() * y, f.row());
  if (bpp == 1) {
    RGBQUAD* colours = FreeImage_GetPalette(made);
    int transparent = -1;
    for (std::size_t i = 0; i < f.palette.size() && i < 256; ++i) {
      colours[i].rgbRed = static_cast<BYTE>(f.palette[i] >> 16);
      colours[i].rgbGreen = static_cast<BYTE>(f.palette[i] >> 8);
      colours[i].rgbBlue = static_cast<BYTE>(f.palette[i]);
      // The first entry with alpha 0 becomes the transparent index, since a GIF frame can have
      // just one. Other alpha values are lost, as the colours are written without them.
      if (transparent < 0 && (f.palette[i] >> 24) == 0) transparent = static_cast<int>(i);
    }
    if (transparent >= 0) FreeImage_SetTransparentIndex(made, transparent);
  }
  return made;
}

// Writes one still. The order is Initialize, CreateNewFrame, the frame's own calls up to its
// Commit, then Commit here; nothing reaches the stream before that last step.
class wic_encoder : public com_impl<IWICBitmapEncoder> {
public:
  explicit wic_encoder(const GUID& container) : m_state(std::make_shared<encode_state>()) { m_state->container = container; }
  ~wic_encoder() override { release_com(m_stream); }

  HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption) override {
    if (stream == nullptr) return E_INVALIDARG;
    if (m_stream != nullptr) return WINCODEC_ERR_WRONGSTATE;
    stream->AddRef();
    m_stream = stream;
    return S_OK;
  }
  HRESULT GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_state->container;
    return S_OK;
  }
  // One frame per file here: the callers write stills.
  HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (options != nullptr) *options = nullptr;
    if (m_stream == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    if (m_frame_made) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    m_frame_made = true;
    *frame = new wic_frame_encode(m_state);
    // The bag is returned to the caller, not tied to the frame; it takes effect once the caller
    // passes it to the frame's Initialize.
    if (options != nullptr) *options = new wic_property_bag(m_state->container == GUID_ContainerFormatJpeg);
    return S_OK;
  }
  HRESULT Commit() override {
    if (m_stream == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    if (!m_state->frame_committed || m_committed) return WINCODEC_ERR_WRONGSTATE;
    const GUID& c = m_state->container;
    // CreateEncoder accepts four containers, so what is left after PNG, BMP and JPEG is GIF.
    const FREE_IMAGE_FORMAT format = c == GUID_ContainerFormatPng    ? FIF_PNG
                                     : c == GUID_ContainerFormatBmp  ? FIF_BMP
                                     : c == GUID_ContainerFormatJpeg ? FIF_JPEG
                                                                     : FIF_GIF;
    int flags = 0;
    // FreeImage takes the JPEG quality in the save flags: 0.9 gives 90.5, cut to 90. The lower
    // bound is 1 because flags of 0 would select FreeImage's default quality instead of the
    // lowest.
    if (format == FIF_JPEG) flags = std::clamp(static_cast<int>(m_state->quality * 100.0f + 0.5f), 1, 100);
    FIBITMAP* bitmap = fibitmap_of(m_state->frame);
    if (bitmap == nullptr) return E_OUTOFMEMORY;
    FIMEMORY* memory = FreeImage_OpenMemory();
    // Stays a failure when the save or the access to its result fails, without a separate branch
    // for each.
    HRESULT hr = E_FAIL;
    if (memory != nullptr && FreeImage_SaveToMemory(format, bitmap, memory, flags)) {
      BYTE* data = nullptr;
      DWORD size = 0;
      ULONG written = 0;
      // The data pointer belongs to the memory handle, so the write must come before the handle is
      // closed.
      if (FreeImage_AcquireMemory(memory, &data, &size)) hr = m_stream->Write(data, size, &written);
      // A stream may report success after taking just part of the data; that would leave a cut
      // file, so it counts as an error.
      if (SUCCEEDED(hr) && written != size) hr = STG_E_MEDIUMFULL;
    }
    if (memory != nullptr) FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    // Set on success alone, so a failed Commit can be called again.
    if (SUCCEEDED(hr)) m_committed = true;
    return hr;
  }

private:
  std::shared_ptr<encode_state> m_state;
  IStream* m_stream = nullptr;
  bool m_frame_made = false;
  bool m_committed = false;
};

// ---- streams and the factory ------------------------------------------------------------------

class wic_stream : public com_impl<IWICStream, IStream> {
public:
  ~wic_stream() override { release_com(m_inner); }
  HRESULT InitializeFromIStream(IStream* stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    // A stream is bound once. Until then the forwarding calls below answer not initialised.
    if (m_inner != nullptr) return WINCODEC_ERR_WRONGSTATE;
    stream->AddRef();
    m_inner = stream;
    return S_OK;
  }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override { return m_inner ? m_inner->Read(buffer, size, read) : WINCODEC_ERR_NOTINITIALIZED; }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    return m_inner ? m_inner->Write(buffer, size, written) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT Seek(LARGE_INTEGER_VALUE move, DWORD origin, ULARGE_INTEGER* position) override {
    return m_inner ? m_inner->Seek(move, origin, position) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override { return m_inner ? m_inner->SetSize(size) : WINCODEC_ERR_NOTINITIALIZED; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override { return m_inner ? m_inner->Stat(stat, flags) : WINCODEC_ERR_NOTINITIALIZED; }

private:
  IStream* m_inner = nullptr;
};

class wic_factory : public com_impl<IWICImagingFactory> {
public:
  HRESULT CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions, IWICBitmapDecoder** decoder) override {
    if (stream == nullptr || decoder == nullptr) return E_INVALIDARG;
    *decoder = nullptr;
    std::vector<BYTE> bytes;
    // The whole file is read and decoded inside this call, so the decoder keeps no reference to
    // the stream. The preferred vendor and the decode options have no effect.
    if (!read_whole_stream(stream, bytes)) return E_FAIL;
    auto file = std::make_shared<decoded_file>();
    // The four bytes shared by both GIF signatures choose giflib; the other files go to FreeImage,
    // which recognises them by content.
    const bool gif = bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0;
    if (!(gif ? decode_gif(bytes, *file) : decode_still(bytes, *file))) return WINCODEC_ERR_COMPONENTNOTFOUND;
    *decoder = new wic_decoder(std::move(file));
    return S_OK;
  }
  HRESULT CreateEncoder(REFGUID container, const GUID*, IWICBitmapEncoder** encoder) override {
    if (encoder == nullptr) return E_INVALIDARG;
    *encoder = nullptr;
    // TIFF is missing here though decode_still reads it: it can be opened but not written.
    if (!(container == GUID_ContainerFormatPng || container == GUID_ContainerFormatBmp || container == GUID_ContainerFormatJpeg ||
          container == GUID_ContainerFormatGif))
      return WINCODEC_ERR_COMPONENTNOTFOUND;
    *encoder = new wic_encoder(container);
    return S_OK;
  }
  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    if (converter == nullptr) return E_INVALIDARG;
    *converter = new wic_converter;
    return S_OK;
  }
  HRESULT CreatePalette(IWICPalette** palette) override {
    if (palette == nullptr) return E_INVALIDARG;
    *palette = new wic_palette;
    return S_OK;
  }
  HRESULT CreateStream(IWICStream** stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = new wic_stream;
    return S_OK;
  }
  HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride, UINT size, BYTE* pixels,
                                 IWICBitmap** bitmap) override {
    if (bitmap == nullptr) return E_INVALIDARG;
    *bitmap = nullptr;
    if (bytes_per_pixel(format) == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // Zero sides pass here, unlike in the frame encoder's SetSize, and make an empty bitmap.
    if (width > wic_max_side || height > wic_max_side || std::uint64_t{width} * height > wic_max_pixels) return E_INVALIDARG;
    auto p = std::make_shared<wic_picture>();
    p->format = format;
    p->width = width;
    p->height = height;
    // The test for a height above 0 also keeps height - 1 from wrapping; a bitmap without rows
    // needs no buffer.
    if (height > 0 && (pixels == nullptr || stride < p->row() || std::uint64_t{stride} * (height - 1) + p->row() > size)) return E_INVALIDARG;
    p->bytes.resize(p->row() * height);
    // Copies the caller's rows and drops their padding, so the buffer may be reused or freed once
    // this returns.
    for (UINT y = 0; y < height; ++y) std::memcpy(p->bytes.data() + p->row() * y, pixels + static_cast<std::size_t>(stride) * y, p->row());
    auto* made = new wic_bitmap;
    made->m_picture = std::move(p);
    *bitmap = made;
    return S_OK;
  }
};

HRESULT make_wic_factory(REFIID riid, void** object) {
  auto* made = new wic_factory;
  const HRESULT hr = made->QueryInterface(riid, object);
  // On success QueryInterface has added the caller's reference, and this drops the one from
  // creation. On failure it was the last one and the factory is deleted.
  made->Release();
  return hr;
}

// Both factory classes answer with the same component.
const bool g_wic_registered = [] {
  // Runs while the program's static objects are initialised, so the classes can be created without
  // a setup call.
  platform::com_register_class(CLSID_WICImagingFactory2, make_wic_factory);
  platform::com_register_class(CLSID_WICImagingFactory, make_wic_factory);
  return true;
}();

}  // namespace

void PropVariantInit(PROPVARIANT* value) {
  // All zero bytes also means the type VT_EMPTY, a value that owns nothing.
  if (value != nullptr) std::memset(value, 0, sizeof *value);
}

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return S_OK;
  // The byte vector is the one kind of value made here that owns memory, allocated with malloc in
  // GetMetadataByName.
  if (value->vt == (VT_UI1 | VT_VECTOR)) std::free(value->caub.pElems);
  (void)g_wic_registered;
  // Wiping the type and pointer makes a second clear harmless, as there is nothing left to free.
  PropVariantInit(value);
  return S_OK;
}

HRESULT VariantClear(VARIANT* value) { return PropVariantClear(value); }
