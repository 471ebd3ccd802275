// Animated GIF through FreeImage's multi-page interface: every page composed on the logical
// screen with the disposal of the page before it, so each frame holds the whole picture.
#include "visual/freeimage.h"

#include <algorithm>
#include <cstring>

#include "draw2d/dib.h"
#include "object_model/module.h"
#include "platform/imaging/picture_bounds.h"
#include "streams/file.h"
#include "streams/memory_file.h"
#include "values/var.h"
#include "visual/dib_sp.h"
#include "visual/freeimage_io.h"
#include "visual/imaging.h"

namespace {

// The animation tag of a page when it has the expected type, else null.
const void* gif_tag(FIBITMAP* page, const char* key, FREE_IMAGE_MDTYPE type, DWORD* count = nullptr) {
  FITAG* tag = nullptr;
  if (!FreeImage_GetMetadata(FIMD_ANIMATION, page, key, &tag) || tag == nullptr) return nullptr;
  if (FreeImage_GetTagType(tag) != type) return nullptr;
  if (count != nullptr) *count = FreeImage_GetTagCount(tag);
  return FreeImage_GetTagValue(tag);
}

void palette_to_argb(std::vector<uint32>& target, const RGBQUAD* palette, unsigned count) {
  target.resize(palette == nullptr ? 0 : count);
  for (unsigned i = 0; i < target.size(); ++i)
    target[i] = 0xFF000000u | uint32(palette[i].rgbRed) << 16 | uint32(palette[i].rgbGreen) << 8 | palette[i].rgbBlue;
}

// Samples the opaque pixels that border a transparent run, row by row and column by column, to
// tell whether the first frame was drawn for light or dark ground.
void choose_background(visual::dib_sp_array& frames, const unsigned char* bits, int32 pitch, int32 w, int32 h,
                       const std::vector<uint32>& palette, int32 t) {
  const int32 colours = static_cast<int32>(palette.size());
  auto index = [&](int32 x, int32 y) -> int32 { return bits[static_cast<std::ptrdiff_t>(h - 1 - y) * pitch + x]; };
  uint64_t sums[3] = {0, 0, 0}, samples = 0, transparent = 0;
  auto sample = [&](int32 i) {
    const uint32 c = palette[static_cast<std::size_t>(i)];
    sums[0] += c & 0xFF, sums[1] += c >> 8 & 0xFF, sums[2] += c >> 16 & 0xFF;
    ++samples;
  };
  auto scan = [&](int32 lines, int32 length, bool rows) {
    for (int32 line = 0; line < lines; ++line) {
      bool in_run = true;
      for (int32 k = 0; k < length; ++k) {
        const int32 i = rows ? index(k, line) : index(line, k);
        const int32 next = k + 1 < length ? (rows ? index(k + 1, line) : index(line, k + 1)) : -1;
        if (i >= colours) continue;
        if (in_run) {
          if (i == t) {
            if (rows) ++transparent;
            continue;
          }
          sample(i);
          in_run = false;
        } else if (next == t) {
          sample(i);
          in_run = true;
        }
      }
    }
  };
  scan(h, w, true);
  scan(w, h, false);
  frames.edge_known = 0;
  frames.edge_colour = 0xFF7F7F7Fu;
  if (transparent == 0 || samples == 0) return;
  const uint64_t average = (sums[0] + sums[1] + sums[2]) / (3 * samples);
  if (average > 190) frames.edge_known = 1, frames.edge_colour = 0xFFFFFFFFu;
  else if (average < 64) frames.edge_known = 1, frames.edge_colour = 0xFF000000u;
}

// An 8-bit page into the frame's dib: palette colour premultiplied, the transparent index and
// indices past the palette clear.
// The target holds the top-left part of a page page_h rows high (FreeImage's rows bottom-up).
void expand_indices(draw2d::dib& target, const unsigned char* bits, int32 pitch, int32 page_h, const std::vector<uint32>& palette,
                    int32 t) {
  const int32 w = target.m_cx, h = target.m_cy;
  target.map();
  for (int32 y = 0; y < h; ++y) {
    const unsigned char* in = bits + static_cast<std::ptrdiff_t>(page_h - 1 - y) * pitch;
    uint32* out = target.pixel_row(y);
    for (int32 x = 0; x < w; ++x) {
      const int32 i = in[x];
      if (i >= static_cast<int32>(palette.size()) || i == t) {
        out[x] = 0;
        continue;
      }
      const uint32 c = palette[static_cast<std::size_t>(i)], a = c >> 24;
      out[x] = a << 24 | ((c >> 16 & 0xFF) * a / 255) << 16 | ((c >> 8 & 0xFF) * a / 255) << 8 | (c & 0xFF) * a / 255;
    }
  }
}

// A 32-bit page: FreeImage's rows bottom-up with straight colour, the dib's top-down premultiplied.
void copy_page_32(draw2d::dib& target, FIBITMAP* page) {
  const int32 w = target.m_cx, h = target.m_cy, page_h = static_cast<int32>(FreeImage_GetHeight(page));
  target.map();
  for (int32 y = 0; y < h; ++y) {
    const auto* in = static_cast<const unsigned char*>(FreeImage_GetScanLine(page, page_h - 1 - y));
    auto* out = reinterpret_cast<unsigned char*>(target.pixel_row(y));
    std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
  }
  target.premultiply_trimmed();
}

// Page 0 tells the logical screen, the global palette and the loop count, and sizes the
// composition.
void read_screen(visual::dib_sp_array& frames, FIBITMAP* page, draw2d::dib& composition) {
  if (const auto* v = static_cast<const WORD*>(gif_tag(page, "LogicalWidth", FIDT_SHORT))) frames.display_cx = *v;
  if (const auto* v = static_cast<const WORD*>(gif_tag(page, "LogicalHeight", FIDT_SHORT))) frames.display_cy = *v;
  // Multi-page files of other formats have no logical screen: their first page is one.
  if (frames.display_cx <= 0 || frames.display_cy <= 0)
    frames.display_cx = static_cast<int32>(FreeImage_GetWidth(page)), frames.display_cy = static_cast<int32>(FreeImage_GetHeight(page));
  frames.screen_cx = frames.display_cx, frames.screen_cy = frames.display_cy;
  DWORD colours = 0;
  if (const auto* v = static_cast<const RGBQUAD*>(gif_tag(page, "GlobalPalette", FIDT_PALETTE, &colours)))
    palette_to_argb(frames.palette, v, colours);
  if (const auto* v = static_cast<const LONG*>(gif_tag(page, "Loop", FIDT_LONG))) frames.loop_limit = static_cast<uint32>(*v);
  // A logical screen larger than a dib may be is never composed on.
  if (frames.display_cx <= draw2d::dib::max_side && frames.display_cy <= draw2d::dib::max_side &&
      static_cast<int64>(frames.display_cx) * frames.display_cy <= draw2d::dib::max_pixels &&
      composition.create(frames.display_cx, frames.display_cy))
    composition.fill(0);
}

void read_frame_tags(visual::dib_sp_frame& frame, FIBITMAP* page) {
  int32 left = 0, top = 0;
  if (const auto* v = static_cast<const WORD*>(gif_tag(page, "FrameLeft", FIDT_SHORT))) left = *v;
  if (const auto* v = static_cast<const WORD*>(gif_tag(page, "FrameTop", FIDT_SHORT))) top = *v;
  frame.rect = RECT{left, top, left + static_cast<int32>(FreeImage_GetWidth(page)), top + static_cast<int32>(FreeImage_GetHeight(page))};
  if (const auto* v = static_cast<const BYTE*>(gif_tag(page, "NoLocalPalette", FIDT_BYTE))) frame.has_local_palette = *v == 0;
  if (const auto* v = static_cast<const BYTE*>(gif_tag(page, "DisposalMethod", FIDT_BYTE))) frame.disposal = *v >= 1 && *v <= 3 ? *v : 0;
  if (const auto* v = static_cast<const LONG*>(gif_tag(page, "FrameTime", FIDT_LONG))) frame.delay_ms = static_cast<uint32>(*v);
}

// The page's picture into the frame's dib, as much of it as lies on the logical screen (only that
// part ever shows); false when nothing of it could be read.
bool load_page(visual::dib_sp_array& frames, visual::dib_sp_frame& frame, int n, FIBITMAP* page) {
  const int32 w = static_cast<int32>(FreeImage_GetWidth(page)), h = static_cast<int32>(FreeImage_GetHeight(page));
  const int32 cw = std::clamp(frames.display_cx - frame.rect.left, 0, w), ch = std::clamp(frames.display_cy - frame.rect.top, 0, h);
  if (cw <= 0 || ch <= 0 || !frame.image->create(cw, ch)) return false;
  const unsigned bpp = FreeImage_GetBPP(page);
  if (bpp == 32) {
    copy_page_32(*frame.image, page);
    return true;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8) return false;
  // GIF pages of few colours come as 1 or 4 bits a pixel: widened to one index a byte.
  std::vector<unsigned char> indices;
  RGBQUAD ground{};
  if (FreeImage_GetBackgroundColor(page, &ground)) debug_output("has background color");
  const unsigned char* bits = static_cast<const unsigned char*>(FreeImage_GetBits(page));
  // Rows are stored whole bytes long, padded to four.
  int32 pitch = static_cast<int32>((FreeImage_GetLine(page) + 3) & ~3u);
  if (bpp != 8) {
    indices.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Only the part that shows: FreeImage's rows h - ch to h - 1 (bottom-up).
    for (int32 y = h - ch; y < h; ++y)
      for (int32 x = 0; x < cw; ++x) FreeImage_GetPixelIndex(page, x, y, &indices[static_cast<std::size_t>(y) * w + x]);
    bits = indices.data();
    pitch = w;
  }
  std::vector<uint32> local;
  const std::vector<uint32>* palette = &frames.palette;
  if (frame.has_local_palette && FreeImage_GetColorsUsed(page) != 0) {
    palette_to_argb(local, FreeImage_GetPalette(page), FreeImage_GetColorsUsed(page));
    palette = &local;
  }
  const int32 t = FreeImage_IsTransparent(page) ? FreeImage_GetTransparentIndex(page) : -1;
  // The edges of the part that shows choose the background.
  if (n == 0 && t != -1) choose_background(frames, bits + static_cast<std::ptrdiff_t>(h - ch) * pitch, pitch, cw, ch, *palette, t);
  expand_indices(*frame.image, bits, pitch, h, *palette, t);
  return true;
}

// The frame laid on the screen after the disposal of the frame before (2 clears its area to the
// background, 3 puts back the screen as it was before that frame); the frame's dib then holds the
// whole screen as it looks after this frame.
void compose_page(visual::dib_sp_array& frames, int n, draw2d::dib& composition, draw2d::dib& previous) {
  visual::dib_sp_frame& frame = *frames.frames[static_cast<std::size_t>(n)];
  if (n > 0) {
    const visual::dib_sp_frame& before = *frames.frames[static_cast<std::size_t>(n - 1)];
    composition.map();
    if (before.disposal == 2) {
      const uint32 fill = (frames.background_colour >> 24) != 0 ? frames.background_colour : 0;
      composition.fill_rect_argb(before.rect.left, before.rect.top, before.rect.right - before.rect.left,
                                 before.rect.bottom - before.rect.top, fill >> 24, fill >> 16 & 0xFF, fill >> 8 & 0xFF, fill & 0xFF);
    } else if (before.disposal == 3 && previous.m_cx > 0) {
      composition.copy_from(&previous);
    }
  }
  if (frame.disposal == 3) previous.copy_from(&composition);
  composition.blend_exact(frame.rect.left, frame.rect.top, frame.image, 0, 0, frame.image->m_cx, frame.image->m_cy, 255);
  frame.image->copy_from(&composition);
  frame.image->build_opacity_masks();
}

}  // namespace

namespace visual {

bool load_multipage_gif(::imaging* owner, dib_sp_array* frames, file::file* source) {
  if (frames == nullptr || source == nullptr) return false;
  smart_pointer<file::file> readable;
  FIMULTIBITMAP* pages = nullptr;
  // The multi-page bitmap keeps the handle and reads its pages while it is open.
  FreeImageIO io{};
  set_freeimage_io_held(io);
  try {
    const int format = detect_image_format(source, readable);
    if (format < 0) return true;
    pages = FreeImage_OpenMultiBitmapFromHandle(static_cast<FREE_IMAGE_FORMAT>(format), &io, static_cast<fi_handle>(readable.get()), 0);
  } catch (...) {
    return false;
  }
  if (pages == nullptr) return true;
  smart_pointer<draw2d::dib> composition, previous;
  composition.alloc(owner);
  previous.alloc(owner);
  try {
    const int count = FreeImage_GetPageCount(pages);
    for (int n = 0; n < count; ++n) {
      // One record per page, also for a page that cannot be read.
      smart_pointer<dib_sp_frame> frame(adopt_new(new dib_sp_frame(owner->get_app())));
      frame->image.alloc(owner);
      frames->frames.push_back(frame);
      platform::imaging::decode_watch watch;
      FIBITMAP* page = FreeImage_LockPage(pages, n);
      if (page == nullptr) continue;
      // A page whose data ran out is as unreadable as one that failed.
      if (watch.ended_early()) {
        FreeImage_UnlockPage(pages, page, FALSE);
        continue;
      }
      if (n == 0) read_screen(*frames, page, *composition);
      read_frame_tags(*frame, page);
      const bool loaded = load_page(*frames, *frame, n, page);
      if (!loaded) debug_output("failed to load page image");
      FreeImage_UnlockPage(pages, page, FALSE);
      frames->duration_ms += frame->delay_ms;
      if (loaded) compose_page(*frames, n, *composition, *previous);
    }
  } catch (...) {
  }
  FreeImage_CloseMultiBitmap(pages, 0);
  return true;
}

}  // namespace visual

bool imaging::load_gif(visual::dib_sp_array* frames, const var& image) {
  if (frames == nullptr) return false;
  smart_pointer<file::file> source = open_image(image);
  if (source.is_null()) return false;
  return load_gif_from_file(frames, source.get());
}

bool imaging::load_gif_for_dib_sp(visual::dib_sp_array* frames, const var& image) {
  const var copy(image);
  try {
    return load_gif(frames, copy);
  } catch (...) {
    return false;
  }
}

bool imaging::load_gif_from_file(visual::dib_sp_array* frames, file::file* source) {
  return visual::load_multipage_gif(this, frames, source);
}
