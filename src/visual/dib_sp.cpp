// Image holders: the load by type and the FreeImage encoder.
#include "visual/dib_sp.h"

#include "visual/freeimage.h"

#include <cmath>

#include "draw2d/graphics.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "multithreading/microsecond_clock.h"
#include "object_model/exception/exception.h"
#include "platform/gdiplus/svg.h"
#include "filesystem/path.h"
#include "quelm/application.h"
#include "streams/file.h"
#include "visual/imaging.h"

namespace visual {

bool dib_sp_frame::draw(draw2d::graphics* graphics) {
  if (graphics == nullptr || image.is_null()) return false;
  // Blending lets what is already on the graphics show through the frame's transparent pixels. The
  // rectangle places the frame, which may cover just part of the picture.
  graphics->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  return image->to(graphics, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

dib_sp::dib_sp() = default;

dib_sp::dib_sp(const ::object* owner) { alloc(owner); }

void dib_sp::set_imaging(::imaging* service) { m_imaging = service; }

// The frame a holder shows is held like any picture; its own dib waits in m_own meanwhile.
dib_sp::~dib_sp() = default;

// Puts the holder's own dib back if show had swapped in a frame's picture. The loaders and
// render_frame call this first, since they would otherwise write into the frame's picture.
draw2d::dib* dib_sp::own_dib() {
  if (m_own.is_set()) {
    smart_pointer<draw2d::dib>::operator=(m_own);
    m_own.release();
  }
  return get();
}

void dib_sp::show(draw2d::dib* picture) {
  // The dib is set aside on the first swap alone. On later ones the holder already points at a
  // frame, and saving that would lose the holder's own dib.
  if (m_own.is_null()) m_own = get();
  smart_pointer<draw2d::dib>::operator=(picture);
}

::imaging* dib_sp::get_imaging() {
  if (m_imaging.is_null()) m_imaging = smart_pointer<::imaging>(adopt_new(new ::imaging(is_set() ? get()->get_app() : nullptr)));
  return m_imaging.get();
}

namespace {

// The type test of a path: its extensions (everything behind the first '.' of its last part)
// equal to the type, or "." type "?" inside a URL.
bool is_of_type(const var& file, const char* type) {
  const ::file::path p = file.get_file_path();
  if (p.all_extensions().compare_ci(type) == 0) return true;
  const string query = string(".") + type + "?";
  // The match must not be at the very start, so a name is needed before the extension:
  // "pic/logo.svg?size=2" matches ".svg?" at position 8.
  return p.str().find_ci(query.c_str()) >= 1;
}

}  // namespace

bool dib_sp::load_from_file(var file, bool cache, bool opacity_masks) {
  // Throughout the loads a load_status of 2 goes with a false answer and 3 with a true one.
  if (file.is_empty() || own_dib() == nullptr) {
    load_status = 2;
    return false;
  }
  // A var that holds an object has no name to test, so it skips the SVG and GIF branches and goes
  // straight to the imaging service.
  const bool named = file.get_object() == nullptr;
  if (named && is_of_type(file, "svg")) {
    ::file::system files(nullptr);
    const string text = files.as_string(file.get_file_path(), get()->get_app());
    // Text that is not SVG, or a picture no dib can hold, leaves the dib as it was: a failed load.
    double w = 0, h = 0;
    const bool sized = platform::svg::measure(text.c_str(), static_cast<std::size_t>(text.get_length()), &w, &h);
    // The small addition keeps rounding errors from costing a pixel: 99.99995 becomes 100, while
    // 100.6 still becomes 100.
    w = std::floor(w + 1e-4), h = std::floor(h + 1e-4);
    if (!sized || w < 1 || h < 1 || w > draw2d::dib::max_side || h > draw2d::dib::max_side) {
      load_status = 2;
      return false;
    }
    get()->load_svg(text);
    // Success is judged by the dib's size, which must equal the measured one after the load.
    if (get()->m_cx != static_cast<int32>(w) || get()->m_cy != static_cast<int32>(h)) {
      load_status = 2;
      return false;
    }
    load_status = 3;
    if (opacity_masks) get()->build_opacity_masks();
    return true;
  }
  if (named && is_of_type(file, "gif")) {
    // The new array replaces the old frames before anything is read, so a GIF that fails to load
    // also ends the previous animation. The holder's own dib is then sized to the whole display
    // area, not to a single frame.
    frames = smart_pointer<array>(adopt_new(new array(get()->get_app())));
    if (!get_imaging()->load_gif_for_dib_sp(frames.get(), file) || !get()->create(frames->display_cx, frames->display_cy)) {
      frames = nullptr;
      load_status = 2;
      return false;
    }
    if (opacity_masks)
      for (const auto& f : frames->frames)
        if (f.is_set() && f->image.is_set()) f->image->build_opacity_masks();
    load_status = 3;
    return true;
  }
  if (!get_imaging()->load_dib_cached(get(), cache, file)) {
    load_status = 2;
    return false;
  }
  if (opacity_masks) get()->build_opacity_masks();
  load_status = 3;
  return true;
}

bool dib_sp::load_from_matter(const char* name, bool cache, bool opacity_masks) {
  draw2d::dib* target = name != nullptr ? own_dib() : nullptr;
  quelm::application* app = target != nullptr ? target->get_app() : nullptr;
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  ::file::path located;
  // A null name, or a missing dib, application or system, leaves the path empty. The test below
  // then stops before the null target can be used.
  if (system != nullptr && system->m_pdir_system.is_set()) located = system->m_pdir_system->matter_locate_file(name, app);
  if (located.is_empty() || !get_imaging()->load_dib_cached(target, cache, var(located.str()))) {
    load_status = 2;
    return false;
  }
  if (opacity_masks) target->build_opacity_masks();
  load_status = 3;
  return true;
}

bool dib_sp::read_from_file(smart_pointer<::file::file> file) {
  const bool loaded = own_dib() != nullptr && get_imaging()->load_dib_from_file(get(), file.get());
  load_status = loaded ? 3 : 2;
  return loaded;
}

bool dib_sp::load_sized_thumbnail(var file, int32 cx, int32 cy) {
  draw2d::dib* target = own_dib();
  // The dib gets the requested size first, and the thumbnail is loaded into it. This load leaves
  // load_status as it was.
  if (target == nullptr || !target->create(cx, cy)) return false;
  const string path = file.get_string();
  return target->load_thumbnail(path.c_str());
}

bool dib_sp::save_to_file(var file, const image_save_options* options) {
  // A type the encoder does not write leaves the file as it is.
  if (options != nullptr && (options->type < 0 || options->type > 3)) return false;
  smart_pointer<::file::file> target;
  try {
    // A var that already holds a file is written to directly. Anything else is read as a path and
    // opened, through the system's file service when there is one, and a failure to open becomes a
    // false answer.
    if (auto* held = dynamic_cast<::file::file*>(file.get_object())) {
      target = held;
    } else {
      const ::file::path p = file.get_file_path();
      if (p.is_empty()) return false;
      quelm::application* app = is_set() ? get()->get_app() : nullptr;
      quelm::system* system = app != nullptr ? app->get_system() : nullptr;
      constexpr ::file::open_flags flags =
          ::file::open_write | ::file::open_share_read | ::file::open_create | ::file::open_binary | ::file::open_create_folders;
      if (system != nullptr && system->m_pfile_system.is_set()) {
        target = system->m_pfile_system->get_file(p, flags, app);
      } else {
        ::file::system files(nullptr);
        target = files.get_file(p, flags, nullptr);
      }
    }
  } catch (...) {
    return false;
  }
  if (target.is_null()) return false;
  return write_to_file(target, options);
}

// ---- the player ----

void dib_sp::update_frame() {
  // A zero duration must stop here, because the loop count and the position below are both worked
  // out by dividing by it.
  if (frames.is_null() || frames->frames.empty() || frames->duration_ms == 0) return;
  array& a = *frames;
  const uint32 now = static_cast<uint32>(get_nanos() / 1000000);
  if (!a.started) {
    a.started = true;
    a.start_ms = now;
  }
  // Held to what 32 bits count: a negative or vast speed cannot wrap the clock.
  const double scaled = static_cast<double>(static_cast<uint32>(now - a.start_ms)) * speed;
  const uint32 elapsed = scaled <= 0 ? 0 : scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32>(scaled);
  const uint32 loops = elapsed / a.duration_ms;
  if (loops > a.loops_done) {
    a.loops_done = loops;
    // Forgetting the current frame at the start of a new loop makes the comparison below fail, so
    // the frame is shown again even if its index is the same.
    a.current_frame = -1;
  }
  int32 frame = 0;
  // A loop_limit of 0 repeats without end. Once a set limit is reached the search is skipped and
  // frame 0 stays up.
  if (a.loop_limit == 0 || a.loops_done < a.loop_limit) {
    // The frame is the first whose running total of delays exceeds the position. With delays of
    // 100, 50 and 200 and 480 ms elapsed, the position is 480 % 350 = 130; the totals run 100,
    // 150, so frame 1 is chosen.
    const uint32 position = elapsed % a.duration_ms;
    uint64 sum = 0;
    for (int32 i = 0; i < a.get_count(); ++i) {
      sum += a[i] != nullptr ? a[i]->delay_ms : 0;
      if (sum > position) {
        frame = i;
        break;
      }
    }
  }
  if (frame == a.current_frame) return;
  a.current_frame = frame;
  // A frame without a picture still becomes the current one, but the picture shown before it
  // stays.
  if (a[frame] != nullptr && a[frame]->image.is_set()) show(a[frame]->image.get());
}

namespace {
draw2d::dib* composition_of(dib_sp_array& a, const ::object* owner) {
  if (a.composition.is_null()) a.composition.alloc(owner);
  if (a.composition.is_set()) a.composition->create(a.display_cx, a.display_cy);
  return a.composition.get();
}
}  // namespace

bool dib_sp::dispose_current_frame() {
  if (frames.is_null()) return false;
  array& a = *frames;
  draw2d::dib* composition = composition_of(a, is_set() ? static_cast<const ::object*>(get()) : nullptr);
  if (composition == nullptr) return false;
  const uint32 ground = a.background_colour;
  // Before the first frame there is nothing to dispose of: the whole composition is filled with
  // the background and the answer is false.
  if (a.current_frame < 0) {
    composition->fill(ground);
    return false;
  }
  if (a.current_frame >= a.get_count()) throw index_out_of_bounds(composition->get_app());
  const dib_sp_frame* current = a[a.current_frame];
  switch (current != nullptr ? current->disposal : 0) {
    case 2: {
      // Set mode overwrites the pixels. Blending a transparent background over the old frame would
      // leave that frame visible.
      composition->get_graphics()->set_alpha_mode(draw2d::graphics::alpha_mode_set);
      const RECT& r = current->rect;
      // The background is packed with alpha in the top byte: 0xFF102030 is passed as 255, 16, 32,
      // 48.
      composition->fill_rect_argb(r.left, r.top, r.right - r.left, r.bottom - r.top, ground >> 24, ground >> 16 & 0xFF, ground >> 8 & 0xFF,
                                  ground & 0xFF);
      return true;
    }
    case 0:
    case 1:
    case 3:
      return true;
    default:
      return false;
  }
}

bool dib_sp::render_frame(int32 frame) {
  // A bad index throws, while a frame that cannot be drawn gives false.
  if (frames.is_null() || frame < 0 || frame >= frames->get_count()) throw index_out_of_bounds(is_set() ? get()->get_app() : nullptr);
  draw2d::dib* target = own_dib();
  draw2d::dib* composition = composition_of(*frames, target);
  dib_sp_frame* shown = (*frames)[frame];
  if (composition == nullptr || target == nullptr || shown == nullptr || !shown->draw(composition->get_graphics())) return false;
  draw2d::graphics* g = target->get_graphics();
  // The frame was blended onto the composition, but the finished picture is copied in set mode, so
  // that its transparent pixels replace what the target held before.
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  g->bit_blt(0, 0, target->m_cx, target->m_cy, composition->get_graphics(), 0, 0, SRCCOPY);
  return true;
}

int32 jpeg_quality_flags(int32 quality) {
  // The bounds belong to the lower step: 81 gives the superb flag and 80 the good one, while 15
  // and below, negative numbers included, give the bad one.
  if (quality > 80) return JPEG_QUALITYSUPERB;
  if (quality > 67) return JPEG_QUALITYGOOD;
  if (quality > 33) return JPEG_QUALITYNORMAL;
  if (quality > 15) return JPEG_QUALITYAVERAGE;
  return JPEG_QUALITYBAD;
}

bool dib_sp::write_to_file(smart_pointer<::file::file> file, const image_save_options* options) {
  const image_save_options defaults;
  if (options == nullptr) options = &defaults;
  // The name is used just for its extension, from which FreeImage tells the format; no file of
  // that name is opened.
  const char* probe = nullptr;
  switch (options->type) {
    case 0: probe = "foo.png"; break;
    case 1: probe = "foo.bmp"; break;
    case 2: probe = "foo.gif"; break;
    case 3: probe = "foo.jpg"; break;
    default: return false;
  }
  if (file.is_null() || is_null()) return false;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(probe);
  const int flags = options->type == 3 ? jpeg_quality_flags(options->quality) : 0;
  // From here on the bitmap must be unloaded, so failures below leave written false and run on to
  // the clean-up instead of returning.
  FIBITMAP* bitmap = get_imaging()->dib_to_fibitmap(get());
  if (bitmap == nullptr) return false;
  FIBITMAP* converted = nullptr;
  if (options->type == 2) {
    // FreeImage's plain 8-bit conversion makes a colour picture grey: GIF gets a quantised palette.
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(bitmap);
    if (rgb != nullptr) converted = FreeImage_ColorQuantize(rgb, FIQ_WUQUANT);
    // The quantiser returns a bitmap of its own, so the 24-bit one can go at once.
    // FreeImage_Unload accepts null, which also covers a failed conversion here and at the end.
    FreeImage_Unload(rgb);
  }
  if (options->type == 3) converted = FreeImage_ConvertTo24Bits(bitmap);
  bool written = false;
  FIMEMORY* stream = FreeImage_OpenMemory(nullptr, 0);
  // PNG and BMP are saved from the bitmap itself. GIF and JPEG need their converted copy, and
  // without it nothing is saved.
  if (stream != nullptr && (options->type < 2 || converted != nullptr) &&
      FreeImage_SaveToMemory(format, converted != nullptr ? converted : bitmap, stream, flags)) {
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FreeImage_AcquireMemory(stream, &data, &length)) {
      try {
        // The data still belongs to the memory stream, so it has to be written before the stream
        // is closed. A write that throws is caught so that the three releases below still run, and
        // the answer is false.
        file->write(data, length);
        written = true;
      } catch (...) {
      }
    }
  }
  FreeImage_CloseMemory(stream);
  FreeImage_Unload(converted);
  FreeImage_Unload(bitmap);
  return written;
}

}  // namespace visual
