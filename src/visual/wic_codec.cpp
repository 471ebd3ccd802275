// The codec over the imaging component: a COM memory stream over the file's bytes, the factory's
// decoder or encoder, format converters where the pixel formats differ; for GIF the metadata
// query paths of the logical screen, the looping extension and each frame.
#include "visual/wic_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw2d/dib.h"
#include "object_model/memory/memory.h"
#include "object_model/module.h"
#include "platform/imaging/wic.h"
#include "quelm/application.h"
#include "streams/file.h"
#include "visual/dib_sp.h"

namespace visual {

namespace {

// Moves images between files and dibs through WIC and rebuilds the frames of animated GIFs.
// Reading loads the whole file into a memory stream for a decoder; writing encodes into a memory
// stream and copies that to the file afterwards. For a GIF, the screen's metadata is read first
// and the frames are then decoded in order onto one canvas, because a frame builds on the canvas,
// the transparent index and the edge state left by those before it. COM pointers sit in com_ref,
// which releases its one reference when the scope ends, so the early returns need no cleanup.
template <class T>
struct com_ref {
  T* p = nullptr;
  com_ref() = default;
  // Not copyable: two holders of one reference would both release it.
  com_ref(const com_ref&) = delete;
  com_ref& operator=(const com_ref&) = delete;
  ~com_ref() {
    if (p != nullptr) p->Release();
  }
  // The slot for a call that stores a new reference. Whatever p held is overwritten without a
  // Release, so use it on an empty com_ref.
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// The whole file through one read of its length, as a memory stream.
IStream* stream_of_file(::file::file* file) {
  if (file == nullptr) return nullptr;
  const auto length = static_cast<std::uint64_t>(file->get_length());
  // Keeps the length within 2 GiB less one byte, so the cast to UINT below loses nothing.
  if (length > 0x7FFFFFFFull) return nullptr;
  std::vector<BYTE> bytes(static_cast<std::size_t>(length));
  // An empty file skips the read and still yields a stream request, for zero bytes; a short read
  // of any other file gives null.
  if (!bytes.empty() && !file->full_read(bytes.data(), bytes.size())) return nullptr;
  return create_memory_stream(bytes.data(), static_cast<UINT>(bytes.size()));
}

bool make_factory(com_ref<IWICImagingFactory>& factory) {
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                                    reinterpret_cast<void**>(factory.out()))) &&
         factory;
}

// The source's pixels (already 32-bit BGRA) into a dib of its size.
bool copy_into_dib(IWICBitmapSource* source, draw2d::dib* target) {
  UINT w = 0, h = 0;
  if (FAILED(source->GetSize(&w, &h)) || w == 0 || h == 0) return false;
  // Checked while still unsigned, before the casts to int32, so a huge claimed size is refused
  // rather than turned negative.
  if (w > static_cast<UINT>(draw2d::dib::max_side) || h > static_cast<UINT>(draw2d::dib::max_side)) return false;
  if (!target->create(static_cast<int32>(w), static_cast<int32>(h))) return false;
  target->map();
  // The dib's own row stride rather than w * 4, so the rows land where pixel_row looks for them.
  const auto stride = static_cast<UINT>(target->m_scan);
  return SUCCEEDED(source->CopyPixels(nullptr, stride, stride * h, reinterpret_cast<BYTE*>(target->get_data())));
}

const char16_t* const quality_name = u"ImageQuality";

// Maps the save option's number to a WIC container. An unknown number gives null, which makes
// encode fail before the frame is made.
const GUID* container_of_type(int32 type) {
  switch (type) {
    case 0: return &GUID_ContainerFormatPng;
    case 1: return &GUID_ContainerFormatBmp;
    case 2: return &GUID_ContainerFormatGif;
    case 3: return &GUID_ContainerFormatJpeg;
    default: return nullptr;
  }
}

bool encode(draw2d::dib* source, const image_save_options& options, IStream* memory) {
  com_ref<IWICImagingFactory> factory;
  com_ref<IWICStream> stream;
  if (!make_factory(factory) || FAILED(factory->CreateStream(stream.out())) || FAILED(stream->InitializeFromIStream(memory)))
    return false;
  const GUID* container = container_of_type(options.type);
  com_ref<IWICBitmapEncoder> encoder;
  com_ref<IWICBitmapFrameEncode> frame;
  com_ref<IPropertyBag2> bag;
  if (container == nullptr || FAILED(factory->CreateEncoder(*container, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) || FAILED(encoder->CreateNewFrame(frame.out(), bag.out())))
    return false;
  // Type 3 is JPEG, the one container given a quality here. The property has to be in the bag
  // before frame->Initialize, which reads the bag.
  if (options.type == 3) {
    PROPBAG2 name{};
    name.pstrName = quality_name;
    VARIANT value;
    PropVariantInit(&value);
    value.vt = VT_R4;
    // WIC takes the quality as a float from 0 to 1: 85 becomes 0.85, 150 is held at 1 and a
    // negative number at 0.
    value.fltVal = std::clamp(static_cast<float>(options.quality) * 0.01f, 0.0f, 1.0f);
    const HRESULT written = bag->Write(1, &name, &value);
    VariantClear(&value);
    if (FAILED(written)) return false;
  }
  if (FAILED(frame->Initialize(bag.p)) || FAILED(frame->SetSize(static_cast<UINT>(source->m_cx), static_cast<UINT>(source->m_cy))))
    return false;
  // In and out: SetPixelFormat writes back the format the encoder will really take, and the test
  // further down compares that with BGRA to choose between a direct write and a conversion.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(frame->SetPixelFormat(&format))) return false;
  source->map();
  const auto stride = static_cast<UINT>(source->m_scan);
  const auto height = static_cast<UINT>(source->m_cy);
  auto* pixels = reinterpret_cast<BYTE*>(source->get_data());
  if (format == GUID_WICPixelFormat32bppBGRA) {
    if (FAILED(frame->WritePixels(height, stride, stride * height, pixels))) return false;
  } else {
    // The encoder chose another format, so the pixels are wrapped in a WIC bitmap and converted to
    // it while the frame pulls them in.
    com_ref<IWICBitmap> bitmap;
    com_ref<IWICFormatConverter> converter;
    if (FAILED(factory->CreateBitmapFromMemory(static_cast<UINT>(source->m_cx), height, GUID_WICPixelFormat32bppBGRA, stride,
                                               stride * height, pixels, bitmap.out())) ||
        FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(bitmap.p, format, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
        FAILED(frame->WriteSource(converter.p, nullptr)))
      return false;
  }
  // The frame is committed before its encoder, the order WIC demands; without both the container
  // is incomplete.
  return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// The memory stream's bytes appended to the file, through a buffer of 1 MiB.
bool copy_stream_to_file(IStream* memory, ::file::file* file) {
  STATSTG stat{};
  // Encoding leaves the stream's position behind the data, so it is set back to the start before
  // reading.
  if (FAILED(memory->Stat(&stat, STATFLAG_NONAME)) || FAILED(memory->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr)))
    return false;
  constexpr ULONG buffer_size = 1048576;
  std::vector<BYTE> buffer(buffer_size);
  std::uint64_t left = stat.cbSize.QuadPart;
  while (left > 0) {
    ULONG got = 0;
    // A read may give fewer bytes than asked; the loop goes by got. At 2.5 MiB, full reads make
    // three rounds, the last of 0.5 MiB.
    if (FAILED(memory->Read(buffer.data(), static_cast<ULONG>(std::min<std::uint64_t>(left, buffer_size)), &got))) return false;
    // A stream that ends before its stated size stops the loop with left above zero, which is
    // reported as false.
    if (got == 0) break;
    file->write(buffer.data(), got);
    left -= got;
  }
  return left == 0;
}

// ---- GIF metadata ---------------------------------------------------------------------------

bool query_value(IWICMetadataQueryReader* reader, const char16_t* path, VARTYPE type, ULONG& out) {
  PROPVARIANT value;
  PropVariantInit(&value);
  // The stored type has to match exactly. When it does not, or the path is absent, out keeps its
  // value, so callers that start it at 0 get 0 as the default.
  bool found = SUCCEEDED(reader->GetMetadataByName(path, &value)) && value.vt == type;
  if (found) {
    switch (type) {
      case VT_UI1: out = value.bVal; break;
      case VT_UI2: out = value.uiVal; break;
      case VT_BOOL: out = value.boolVal != VARIANT_FALSE ? 1 : 0; break;
      default: found = false; break;
    }
  }
  PropVariantClear(&value);
  return found;
}

bool query_bytes(IWICMetadataQueryReader* reader, const char16_t* path, std::vector<BYTE>& out) {
  PROPVARIANT value;
  PropVariantInit(&value);
  const bool found = SUCCEEDED(reader->GetMetadataByName(path, &value)) && value.vt == (VT_UI1 | VT_VECTOR);
  // Copied before the clear below frees the array that value owns.
  if (found) out.assign(value.caub.pElems, value.caub.pElems + value.caub.cElems);
  PropVariantClear(&value);
  return found;
}

// Pixels are packed with blue in the lowest byte, then green, red and alpha: shift 8 on 0x80FF4020
// gives green, 0x40.
inline int colour_byte(uint32 pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

// The scans of one frame: indices, the colours they stand for, and the alpha that each pixel
// keeps, written into the alpha map at the pixel's place on the canvas.
struct frame_scan {
  // The two vectors are held by reference, so a frame_scan must not outlive the ones it was made
  // from.
  const std::vector<BYTE>& indices;
  const std::vector<uint32>& palette;
  draw2d::dib* image;
  draw2d::dib* alpha_map;
  // The frame's place on the canvas. x and y in the methods count from the frame's own corner, and
  // store_alpha adds left and top.
  RECT rect;
  int32 t;
  // The matte: the frame's transparent colour split into channels, with which pixels next to
  // transparency are compared.
  int m_b, m_g, m_r;
  int32 w, h;

  uint32& pixel(int32 x, int32 y) const { return image->pixel_row(y)[x]; }

  // The alpha goes into the lowest byte of the map, the channel that decode_gif_frame later copies
  // into the image's alpha. Positions off the canvas are dropped.
  void store_alpha(int32 x, int32 y, int alpha) const {
    const int32 cx = rect.left + x, cy = rect.top + y;
    if (cx < 0 || cy < 0 || cx >= alpha_map->m_cx || cy >= alpha_map->m_cy) return;
    uint32& a = alpha_map->pixel_row(cy)[cx];
    a = (a & 0xFFFFFF00u) | static_cast<uint32>(alpha);
  }

  // One pixel of a line; `after` is the after-transparency state.
  void visit(int32 x, int32 y, bool first_scan, bool& after) const {
    uint32 colour;
    // Only the first scan reads the indices. It turns them into colours in the image, and the
    // later scans read those back.
    if (first_scan) {
      const int32 index = indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
      // An index past the palette clears the pixel but leaves after as it was.
      if (static_cast<std::size_t>(index) >= palette.size()) {
        pixel(x, y) = 0;
        return;
      }
      if (index == t) {
        pixel(x, y) = 0;
        after = true;
        return;
      }
      colour = palette[static_cast<std::size_t>(index)];
    } else {
      colour = pixel(x, y);
    }
    const int b = colour_byte(colour, 0), g = colour_byte(colour, 8), r = colour_byte(colour, 16), a = colour_byte(colour, 24);
    if (a == 0) {
      after = true;
      return;
    }
    int alpha = a;
    // Just behind transparency, a pixel within 126 of the matte in each channel is taken for a
    // blend with the matte and made partly transparent. The first pixel that differs more ends
    // this until transparency is met again.
    if (after && std::abs(b - m_b) < 127 && std::abs(g - m_g) < 127 && std::abs(r - m_r) < 127) {
      // Distance from the matte's end of the scale: with a dark matte, (40, 50, 60) gives 40; with
      // a light one, (200, 210, 220) gives 255 - 220 = 35. For an opaque colour that is the alpha
      // itself.
      const int v = m_b < 127 ? std::min({r, g, b}) : 255 - std::max({r, g, b});
      alpha = v * a / 255;
    } else {
      after = false;
    }
    store_alpha(x, y, alpha);
    // The colour stays opaque in the image and the reduced alpha lives in the map alone, so the
    // next scan judges the same colour afresh.
    pixel(x, y) = (colour & 0x00FFFFFFu) | 0xFF000000u;
  }

  // Scans the frame in eight directions. Each visit overwrites the alpha an earlier scan stored
  // for that pixel, so the order of the loops is part of the result.
  void run(int32 display_cx, int32 display_cy) const {
    // A side that lies on the canvas's border counts as transparency beyond it: scans starting
    // there begin in the after state, others do not.
    const bool from_left = rect.left == 0, from_right = rect.right == display_cx;
    const bool from_top = rect.top == 0, from_bottom = rect.bottom == display_cy;
    // Has to come first: this pass fills the image that the others read.
    for (int32 y = 0; y < h; ++y) {
      bool after = from_left;
      for (int32 x = 0; x < w; ++x) visit(x, y, true, after);
    }
    for (int32 y = 0; y < h; ++y) {
      bool after = from_right;
      for (int32 x = w - 1; x >= 0; --x) visit(x, y, false, after);
    }
    for (int32 x = 0; x < w; ++x) {
      bool after = from_top;
      for (int32 y = 0; y < h; ++y) visit(x, y, false, after);
    }
    for (int32 x = 0; x < w; ++x) {
      bool after = from_bottom;
      for (int32 y = h - 1; y >= 0; --y) visit(x, y, false, after);
    }
    // Diagonals running down and right from the left column, then back. With w 4, h 3 and y0 1, n
    // is 2 and the pixels are (0, 1) and (1, 2).
    for (int32 y0 = 0; y0 < h; ++y0) {
      const int32 n = std::min(w, h - y0);
      bool after = from_left;
      for (int32 i = 0; i < n; ++i) visit(i, y0 + i, false, after);
      after = from_right;
      for (int32 i = n - 1; i >= 0; --i) visit(i, y0 + i, false, after);
    }
    // Diagonals running down and left from the top row, then back. With h 3 and x0 2 they visit
    // (2, 0), (1, 1) and (0, 2).
    for (int32 x0 = 0; x0 < w; ++x0) {
      const int32 n = std::min(x0 + 1, h);
      bool after = from_top;
      for (int32 i = 0; i < n; ++i) visit(x0 - i, i, false, after);
      after = from_bottom;
      for (int32 i = n - 1; i >= 0; --i) visit(x0 - i, i, false, after);
    }
  }
};

// The edge colour of a full-size frame: the mean of the pixels that border transparency, light
// or dark. Returns the number of pixels counted.
uint64 measure_edges(const std::vector<BYTE>& indices, const std::vector<uint32>& palette, int32 w, int32 h, int32 t,
                     uint8_t& edge_known, uint64 sums[3]) {
  uint64 counted = 0;
  // Walks one row or column; at turns a position into a palette index, so both directions share
  // the code. In a row t, 5, 6, 7, t the pixels 5 and 7 are counted and 6 is not.
  auto line = [&](int32 n, auto at, bool row) {
    // The outside of the frame counts as transparent, so a line that opens with a colour has its
    // first pixel counted.
    bool after = true;
    for (int32 i = 0; i < n; ++i) {
      const int32 index = at(i);
      // An index without a palette entry has no colour to add, and it leaves after unchanged.
      if (static_cast<std::size_t>(index) >= palette.size()) continue;
      bool count = false;
      if (after) {
        if (index == t) {
          // Only raised here, not cleared; the caller resets it for the first frame when nothing
          // was counted.
          if (row) edge_known = 1;
        } else {
          count = true;
          after = false;
        }
      } else if (i + 1 < n && at(i + 1) == t) {
        count = true;
        after = true;
      }
      if (count) {
        const uint32 c = palette[static_cast<std::size_t>(index)];
        sums[0] += static_cast<uint64>(colour_byte(c, 0));
        sums[1] += static_cast<uint64>(colour_byte(c, 8));
        sums[2] += static_cast<uint64>(colour_byte(c, 16));
        ++counted;
      }
    }
  };
  const auto index_at = [&](int32 x, int32 y) {
    return static_cast<int32>(indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]);
  };
  for (int32 y = 0; y < h; ++y) line(w, [&](int32 i) { return index_at(i, y); }, true);
  for (int32 x = 0; x < w; ++x) line(h, [&](int32 i) { return index_at(x, i); }, false);
  return counted;
}

// Blends a premultiplied image onto the canvas at (left, top), clipped to the canvas.
void blend_onto(draw2d::dib* canvas, draw2d::dib* image, int32 left, int32 top) {
  for (int32 y = 0; y < image->m_cy; ++y) {
    const int32 cy = top + y;
    if (cy < 0 || cy >= canvas->m_cy) continue;
    const uint32* from = image->pixel_row(y);
    uint32* to = canvas->pixel_row(cy);
    for (int32 x = 0; x < image->m_cx; ++x) {
      const int32 cx = left + x;
      if (cx < 0 || cx >= canvas->m_cx) continue;
      const uint32 s = from[x];
      const uint32 keep = 255 - (s >> 24);
      // An opaque source pixel replaces the canvas pixel; one with alpha 0 (keep 255) matches
      // neither branch and leaves it alone.
      if (keep == 0) {
        to[cx] = s;
      } else if (keep < 255) {
        uint32 d = to[cx], out = 0;
        // Per channel, source plus the kept share of the canvas, rounded: s 60 at alpha 100 over d
        // 200 gives 60 + (200 * 155 + 127) / 255 = 182. The cap at 255 stops a sum from spilling
        // into the next channel.
        for (int shift = 0; shift < 32; shift += 8)
          out |= std::min<uint32>(255, (s >> shift & 0xFF) + ((d >> shift & 0xFF) * keep + 127) / 255) << shift;
        to[cx] = out;
      }
    }
  }
}

// Overwrites rather than blends, so colour 0 erases. The bounds are clamped to the canvas, and an
// empty rectangle does nothing.
void fill_on_canvas(draw2d::dib* canvas, const RECT& r, uint32 colour) {
  for (int32 y = std::max<int32>(r.top, 0); y < std::min<int32>(r.bottom, canvas->m_cy); ++y)
    for (int32 x = std::max<int32>(r.left, 0); x < std::min<int32>(r.right, canvas->m_cx); ++x) canvas->pixel_row(y)[x] = colour;
}

}  // namespace

bool read_dib_with_wic(draw2d::dib* target, quelm::application*, smart_pointer<::file::file> file) {
  if (target == nullptr || file.is_null() || !__node_pre_init()) return false;
  com_ref<IStream> stream;
  stream.p = stream_of_file(file.get());
  com_ref<IWICImagingFactory> factory;
  com_ref<IWICBitmapDecoder> decoder;
  com_ref<IWICBitmapFrameDecode> frame;
  if (!stream || !make_factory(factory) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())))
    return false;
  WICPixelFormatGUID format{};
  // Frame 0 is the one read. When it is BGRA already it is copied directly; any other format, or a
  // failed query, goes through the converter.
  if (SUCCEEDED(frame->GetPixelFormat(&format)) && format == GUID_WICPixelFormat32bppBGRA) return copy_into_dib(frame.p, target);
  com_ref<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  return copy_into_dib(converter.p, target);
}

bool write_dib_with_wic(draw2d::dib* source, const image_save_options* options, smart_pointer<::file::file> file,
                        quelm::application*) {
  const image_save_options defaults;
  if (options == nullptr) options = &defaults;
  if (source == nullptr || source->m_cx <= 0 || source->m_cy <= 0 || file.is_null() || !__node_pre_init()) return false;
  com_ref<IStream> memory;
  memory.p = create_memory_stream(nullptr, 0);
  // Encoding ends in memory before the file is touched, so a failed encode writes nothing to it.
  if (!memory || !encode(source, *options, memory.p)) return false;
  return copy_stream_to_file(memory.p, file.get());
}

int32 read_gif_background(dib_sp_array* frames, IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                          IWICMetadataQueryReader* reader) {
  // Set before the checks, so an early return leaves index 0 instead of one from an earlier load.
  frames->background_index = 0;
  ULONG flag = 0, index = 0;
  // Without a global colour table there is no palette to read; the caller takes the failure as
  // background colour 0 and carries on.
  if (!query_value(reader, u"/logscrdesc/GlobalColorTableFlag", VT_BOOL, flag) || flag == 0) return WINCODEC_ERR_PROPERTYNOTFOUND;
  if (!query_value(reader, u"/logscrdesc/BackgroundColorIndex", VT_UI1, index)) return WINCODEC_ERR_PROPERTYNOTFOUND;
  frames->background_index = static_cast<uint8_t>(index);
  com_ref<IWICPalette> palette;
  HRESULT hr = factory->CreatePalette(palette.out());
  if (SUCCEEDED(hr)) hr = decoder->CopyPalette(palette.p);
  UINT count = 0;
  if (SUCCEEDED(hr)) hr = palette->GetColorCount(&count);
  if (FAILED(hr)) return hr;
  std::vector<WICColor> colours(std::min<UINT>(count, 256));
  UINT got = 0;
  hr = palette->GetColors(static_cast<UINT>(colours.size()), colours.data(), &got);
  if (FAILED(hr)) return hr;
  // Keeps only the entries delivered, so later checks against palette.size() cover what is really
  // there.
  frames->palette.assign(colours.begin(), colours.begin() + got);
  if (index < frames->palette.size()) frames->background_colour = frames->palette[index];
  return S_OK;
}

// Turns one frame into a picture of the whole canvas: the indices become pixels, the scans work
// out alpha, the frame is blended onto the canvas, and the canvas is copied back into the frame's
// image. It returns nothing, so a frame that cannot be decoded is left as it stands and the loader
// goes on to the next.
void decode_gif_frame(draw2d::dib* canvas, dib_sp_array* frames, IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                      int32 index) {
  smart_pointer<dib_sp_frame> record = frames->frames.at(static_cast<std::size_t>(index));
  draw2d::dib* image = record->image.get();
  com_ref<IWICBitmapFrameDecode> frame;
  com_ref<IWICFormatConverter> converter;
  if (image == nullptr || FAILED(decoder->GetFrame(static_cast<UINT>(index), frame.out())) ||
      FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return;
  com_ref<IWICMetadataQueryReader> reader;
  frame->GetMetadataQueryReader(reader.out());
  ULONG left = 0, top = 0, width = 0, height = 0, delay = 0, disposal = 0, flag = 0, t_value = 0;
  bool transparency_read = false;
  if (reader) {
    // The position counts only when all four numbers are there; otherwise the delay and disposal
    // are not read either and stay 0.
    if (query_value(reader.p, u"/imgdesc/Left", VT_UI2, left) && query_value(reader.p, u"/imgdesc/Top", VT_UI2, top) &&
        query_value(reader.p, u"/imgdesc/Width", VT_UI2, width) && query_value(reader.p, u"/imgdesc/Height", VT_UI2, height)) {
      record->rect = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width), static_cast<LONG>(top + height)};
      query_value(reader.p, u"/grctlext/Delay", VT_UI2, delay);
      query_value(reader.p, u"/grctlext/Disposal", VT_UI1, disposal);
    }
    if (query_value(reader.p, u"/grctlext/TransparencyFlag", VT_BOOL, flag)) {
      transparency_read = flag == 0 || query_value(reader.p, u"/grctlext/TransparentColorIndex", VT_UI1, t_value);
      if (flag == 0) t_value = 0;
    }
  }
  // GIF delays are in hundredths of a second: 7 becomes 70 ms.
  record->delay_ms = delay * 10;
  if (delay == 0) debug_output("0 delay");
  record->disposal = static_cast<int32>(disposal);
  record->has_transparency = flag != 0;
  int32 t = static_cast<int32>(t_value);
  const std::vector<uint32>& palette = frames->palette;
  // Opaque white stands in when the transparency data could not be read or the index lies past the
  // palette.
  record->transparent_colour = transparency_read && static_cast<std::size_t>(t) < palette.size() ? palette[static_cast<std::size_t>(t)] : 0xFFFFFFFFu;

  UINT uw = 0, uh = 0;
  if (FAILED(converter->GetSize(&uw, &uh)) || uw == 0 || uh == 0) return;
  // Only the part of a frame on the canvas ever shows: a frame claiming more is cut to it, so
  // whatever size it claims costs no more than the canvas.
  if (canvas->m_cx > 0 && canvas->m_cy > 0) {
    // On a canvas 100 wide, a frame 30 wide at left 90 is cut to 10. At left 120 the max gives 0
    // rather than a negative number that would wrap to a huge UINT, and the frame is dropped
    // below.
    uw = std::min<UINT>(uw, static_cast<UINT>(std::max<LONG>(canvas->m_cx - record->rect.left, 0)));
    uh = std::min<UINT>(uh, static_cast<UINT>(std::max<LONG>(canvas->m_cy - record->rect.top, 0)));
  }
  if (uw == 0 || uh == 0 || !image->create(static_cast<int32>(uw), static_cast<int32>(uh))) return;
  const auto w = static_cast<int32>(uw), h = static_cast<int32>(uh);
  std::vector<BYTE> indices(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const WICRect part{0, 0, w, h};
  // One byte per index, so the stride is the cut width, and part keeps the converter from writing
  // beyond the buffer.
  if (FAILED(converter->CopyPixels(&part, uw, static_cast<UINT>(indices.size()), indices.data()))) {
    // Drops the image just created, so a failed copy does not leave one with unset pixels.
    image->destroy();
    return;
  }
  image->map();

  // The frame has been cut to the canvas already, so equal areas mean that it covers all of it.
  // Computed in 64 bits so that the products cannot overflow.
  const bool full_size = static_cast<int64>(w) * h == static_cast<int64>(frames->display_cx) * frames->display_cy;
  if (full_size) {
    uint64 sums[3] = {0, 0, 0};
    const uint64 counted = measure_edges(indices, palette, w, h, t, frames->edge_known, sums);
    if (counted == 0) {
      frames->edge_colour = 0xFFFFFFFFu;
      if (index == 0) frames->edge_known = 0;
    } else {
      const uint64 b = sums[0] / counted, g = sums[1] / counted, r = sums[2] / counted;
      // Midpoint of the weakest and strongest channel of the mean edge colour: 40, 100 and 200
      // give 120, which is not above 127, so the edge counts as dark and becomes black.
      const double lightness = 0.5 * static_cast<double>(std::min({b, g, r})) + 0.5 * static_cast<double>(std::max({b, g, r}));
      frames->edge_colour = lightness > 127.0 ? 0xFFFFFFFFu : 0xFF000000u;
      if (index == 0) frames->edge_known = 1;
    }
  }

  // With no transparent edge known, the frame keeps its plain palette colours, and the return
  // leaves the canvas untouched.
  if (frames->edge_known == 0) {
    for (int32 y = 0; y < h; ++y)
      for (int32 x = 0; x < w; ++x) {
        const std::size_t i = indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        image->pixel_row(y)[x] = i < palette.size() ? palette[i] : 0;
      }
    return;
  }

  // A declared transparent index is remembered in frames, where later frames without one can fall
  // back on it.
  if (flag != 0) {
    frames->transparent_index = t;
    frames->edge_known = 1;
  } else if (full_size) {
    const auto at = [&](int32 x, int32 y) {
      return static_cast<int32>(indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]);
    };
    // With no index declared, a full-size frame is judged by its corners: two equal top corners
    // name the background, failing that two equal bottom corners, failing that the index
    // remembered from earlier.
    if (at(0, 0) == at(w - 1, 0)) {
      t = frames->transparent_index = at(0, 0);
    } else if (at(w - 1, h - 1) == at(0, h - 1)) {
      t = frames->transparent_index = at(0, h - 1);
    } else {
      t = frames->transparent_index;
    }
  } else {
    t = frames->transparent_index;
  }

  const uint32 matte = record->transparent_colour;
  smart_pointer<draw2d::dib> alpha_map;
  alpha_map.alloc(canvas);
  if (alpha_map.is_null()) return;
  if (canvas->m_cx > 0 && canvas->m_cy > 0) {
    if (!alpha_map->create(canvas->m_cx, canvas->m_cy)) return;
    alpha_map->map();
    canvas->map();
    alpha_map->fill(0);
    // Starts the map's lowest channel from the canvas's alpha, so canvas pixels that the scans do
    // not store keep the alpha they had.
    alpha_map->copy_channel_from(0, 3, canvas);
  }
  const frame_scan scan{indices, palette, image, alpha_map.get(), record->rect, t,
                        colour_byte(matte, 0), colour_byte(matte, 8), colour_byte(matte, 16), w, h};
  scan.run(frames->display_cx, frames->display_cy);

  if (canvas->m_cx <= 0 || canvas->m_cy <= 0) return;
  if (index > 0) {
    const dib_sp_frame* previous = frames->frames.at(static_cast<std::size_t>(index - 1)).get();
    // Disposal 2 asks for the previous frame's area to go back to the background. That is done
    // here, before the new frame is blended, because the previous frame's own picture had to
    // include it.
    if (previous != nullptr && previous->disposal == 2) {
      const bool visible = (frames->background_colour >> 24) != 0;
      if (visible) debug_output("non zero alpha");
      fill_on_canvas(canvas, previous->rect, visible ? frames->background_colour : 0);
    }
  }
  blend_onto(canvas, image, record->rect.left, record->rect.top);
  // Taken after the blend, so the image now holds the whole canvas and not just the frame's
  // rectangle.
  image->copy_from(canvas);
  image->map();
  // The colours are premultiplied by the old alpha, so that is undone before the map's alpha goes
  // in and the new one is applied: 200 at alpha 255 given alpha 51 ends as 40.
  image->unpremultiply();
  image->copy_channel_from(3, 0, alpha_map.get());
  image->premultiply();
}

bool load_gif_with_wic(dib_sp_array* frames, const ::object* owner, smart_pointer<::file::file> file) {
  if (frames == nullptr || owner == nullptr || file.is_null() || !__node_pre_init()) return false;
  com_ref<IStream> stream;
  stream.p = stream_of_file(file.get());
  com_ref<IWICImagingFactory> factory;
  com_ref<IWICBitmapDecoder> decoder;
  com_ref<IWICMetadataQueryReader> reader;
  UINT count = 0;
  if (!stream || !make_factory(factory) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
      FAILED(decoder->GetFrameCount(&count)) || FAILED(decoder->GetMetadataQueryReader(reader.out())))
    return false;
  // A missing background is no reason to fail: it is treated as fully transparent.
  if (FAILED(read_gif_background(frames, factory.p, decoder.p, reader.p))) frames->background_colour = 0;
  ULONG value = 0;
  frames->screen_cx = query_value(reader.p, u"/logscrdesc/Width", VT_UI2, value) ? static_cast<int32>(value) : 0;
  frames->screen_cy = query_value(reader.p, u"/logscrdesc/Height", VT_UI2, value) ? static_cast<int32>(value) : 0;
  ULONG aspect = 0;
  if (query_value(reader.p, u"/logscrdesc/PixelAspectRatio", VT_UI1, aspect)) {
    if (aspect == 0) {
      frames->display_cx = frames->screen_cx;
      frames->display_cy = frames->screen_cy;
    } else {
      // Equals (aspect + 15) / 64, width over height: 113 gives 2.0, 17 gives 0.5. The longer side
      // is shrunk and the other kept, so a 320 by 200 screen shows as 320 by 100 or 160 by 200.
      const double ratio = static_cast<double>(aspect) * 0.015625 + 0.234375;
      if (ratio > 1.0) {
        frames->display_cx = frames->screen_cx;
        frames->display_cy = static_cast<int32>(static_cast<uint32>(frames->screen_cy / ratio));
      } else {
        frames->display_cx = static_cast<int32>(static_cast<uint32>(frames->screen_cx * ratio));
        frames->display_cy = frames->screen_cy;
      }
    }
    std::vector<BYTE> application, data;
    // The size is tested before the 11 bytes are compared. The loop count is stored low byte first
    // after the block's length and id: 44 and 1 give 44 + 256 = 300.
    if (query_bytes(reader.p, u"/appext/application", application) && application.size() == 11 &&
        (std::memcmp(application.data(), "NETSCAPE2.0", 11) == 0 || std::memcmp(application.data(), "ANIMEXTS1.0", 11) == 0) &&
        query_bytes(reader.p, u"/appext/data", data) && data.size() >= 4 && data[0] > 0 && data[1] == 1)
      frames->loop_limit = data[2] + 256u * data[3];
  }
  // Old records are replaced by null ones and the duration is zeroed, so an array used before
  // starts afresh.
  frames->frames.assign(count, smart_pointer<dib_sp_frame>());
  frames->duration_ms = 0;
  smart_pointer<draw2d::dib> canvas;
  canvas.alloc(owner);
  if (canvas.is_null()) return false;
  if (frames->display_cx > 0 && frames->display_cy > 0) {
    // The product is taken in 64 bits, since 65535 by 65535 does not fit in 32, and is refused
    // before memory is asked for.
    if (static_cast<int64>(frames->display_cx) * frames->display_cy > draw2d::dib::max_pixels ||
        !canvas->create(frames->display_cx, frames->display_cy))
      return false;
    canvas->map();
    // The first frame is blended onto a fully transparent canvas.
    canvas->fill(0);
  }
  for (UINT i = 0; i < count; ++i) {
    smart_pointer<dib_sp_frame> record(adopt_new(new dib_sp_frame(owner->get_app())));
    record->image.alloc(owner);
    // Stored before the decode, which looks the record up by index and also reaches back to the
    // one before it.
    frames->frames[i] = record;
    decode_gif_frame(canvas.get(), frames, factory.p, decoder.p, static_cast<int32>(i));
    // Added after the decode, as that is where delay_ms is set.
    frames->duration_ms += record->delay_ms;
  }
  return true;
}

}  // namespace visual
