// The image list's strip: slots filled through the strip's graphics, replacing for loaded
// images, cleared and blended for images taken from lists and dibs, cleared and drawn for icons.
#include "visual/image_list.h"

#include <algorithm>

#include "draw2d/graphics.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "platform/imaging/icon.h"
#include "quelm/application.h"
#include "streams/file.h"
#include "values/var.h"
#include "visual/dib_sp.h"
#include "visual/icon.h"
#include "visual/image_regions.h"
#include "visual/imaging.h"

// Keeps equally sized images side by side in one dib that widens as images are added. An add opens
// the slot at m_count, draws into it and then raises the count, so the count is also the next free
// index. create must set the image size first, since slot positions are multiples of m_cx. Image
// files are loaded through a picture holder and copied in, while icon files and native handles are
// wrapped in an icon object and drawn. Drawing an item copies its slot from the strip to the
// target.
image_list::image_list(quelm::application* app) : object(app) { allocate(); }

// The dibs are allocated before the assignment because operator= copies pixels only when both
// strips exist.
image_list::image_list(const image_list& other) : object(other.get_app()) {
  allocate();
  if (&other != this) *this = other;
}

// The strip's pixels are copied, so the lists change independently afterwards, while the imaging
// service is shared. The work dibs are not copied.
image_list& image_list::operator=(const image_list& other) {
  if (&other == this) return *this;
  if (m_strip.is_set() && other.m_strip.is_set()) m_strip->copy_from(other.m_strip.get());
  m_cx = other.m_cx;
  m_cy = other.m_cy;
  m_count = other.m_count;
  m_grow = other.m_grow;
  m_imaging = other.m_imaging;
  return *this;
}

image_list::~image_list() {
  m_work3.release();
  m_work2.release();
  m_work1.release();
  m_strip.release();
}

void image_list::allocate() {
  // Through the factory of the list's application (the default factory without one).
  m_strip.alloc(this);
  m_work1.alloc(this);
  m_work2.alloc(this);
  m_work3.alloc(this);
  defer_create_mutex();
}

void image_list::set_imaging(::imaging* service) { m_imaging = service; }

bool image_list::create(int32 cx, int32 cy) {
  if (cy < 1) return false;
  m_count = 0;
  m_grow = 1;
  m_cx = cx;
  m_cy = cy;
  if (m_strip.is_set()) {
    m_strip->destroy();
    // The strip starts with no width and therefore no capacity, so the first add makes it grow.
    m_strip->create(0, cy);
  }
  return true;
}

// The width is tested first, so a refused call leaves the list as it was.
bool image_list::create_nonempty(int32 cx, int32 cy) { return cx >= 1 && create(cx, cy); }

bool image_list::get_item_rect(int32 index, info* out) {
  if (out == nullptr || index < 0 || index >= m_count || m_strip.is_null() || m_strip->m_cx <= 0) return false;
  // For images 16 wide, slot 2 spans x from 32 to 48, the right edge being exclusive. The dib
  // pointer is borrowed from the list and must not be released by the caller.
  out->rect = RECT{index * m_cx, 0, index * m_cx + m_cx, m_cy};
  out->dib = m_strip.get();
  return true;
}

int32 image_list::get_capacity() const {
  // Guards the division below; a list without an image width has no capacity.
  if (m_cx == 0 || m_strip.is_null()) return 0;
  return m_strip->m_cx / m_cx;
}

bool image_list::grow() {
  if (m_strip.is_null()) return false;
  const int32 capacity = get_capacity();
  // With no slot in the strip there are no pixels to preserve, so it is simply created at the new
  // width.
  if (m_cx == 0 || capacity == 0) {
    m_strip->create((capacity + m_grow) * m_cx, m_cy);
    return true;
  }
  // The old pixels are parked in a second dib while the strip is created again at its new width.
  // With 4 slots of width 16 and a grow step of 1, the strip goes from 64 to 80 pixels.
  smart_pointer<draw2d::dib> copy;
  copy.alloc(m_strip.get());
  if (copy.is_null() || !copy->copy_from(m_strip.get())) return false;
  if (!m_strip->create((capacity + m_grow) * m_cx, m_cy)) return false;
  m_strip->fill(0);
  draw2d::graphics* g = m_strip->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  g->bit_blt(0, 0, copy->m_cx, copy->m_cy, copy->get_graphics(), 0, 0, SRCCOPY);
  return true;
}

bool image_list::get_item_dib(smart_pointer<draw2d::dib>& out, int32 index) {
  // The result is emptied first and assigned only once the new dib is complete, so a failure
  // leaves it null.
  out.release();
  smart_pointer<draw2d::dib> made;
  made.alloc(m_strip.get());
  if (made.is_null() || m_cx <= 0 || !made->create(m_cx, m_cy)) return false;
  draw2d::graphics* g = made->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  g->bit_blt(0, 0, m_cx, m_cy, m_strip->get_graphics(), index * m_cx, 0, SRCCOPY);
  out = made;
  return true;
}

// Does not raise the count; the caller does that after drawing. The strip's graphics is left in
// set mode, so callers that blend must switch the mode after this call.
int32 image_list::open_slot(bool clear) {
  const int32 index = m_count;
  if (m_count >= get_capacity()) grow();
  draw2d::graphics* g = m_strip->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  // remove_all resets only the count, so a reused slot may still hold an old image, which would
  // show through anything blended onto it.
  if (clear) m_strip->fill_rect_argb(index * m_cx, 0, m_cx, m_cy, 0, 0, 0, 0);
  return index;
}

int32 image_list::add_dib(const var& image) {
  visual::dib_sp picture(this);
  if (m_imaging.is_set()) picture.set_imaging(m_imaging.get());
  // Loading comes before the slot is opened, so a failed load neither grows the strip nor uses up
  // an index.
  if (picture.is_null() || !picture.load_from_file(image, true, false)) return -1;
  const int32 index = open_slot(false);
  m_strip->get_graphics()->bit_blt(index * m_cx, 0, m_cx, m_cy, picture->get_graphics(), 0, 0, SRCCOPY);
  ++m_count;
  return index;
}

::file::path image_list::locate(const string& resource, quelm::application* app) const {
  // Without a given application the list's own is used; if neither leads to a directory system,
  // the empty path tells the callers to return -1.
  if (app == nullptr) app = get_app();
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  if (system == nullptr || system->m_pdir_system.is_null()) return {};
  return system->m_pdir_system->matter_locate_file(resource, app);
}

int32 image_list::add_file(const string& resource) { return add_file_in(resource, nullptr); }

int32 image_list::add_file_in(const string& resource, quelm::application* app) {
  const ::file::path located = locate(resource, app);
  if (located.is_empty()) return -1;
  return add_dib(var(located.str()));
}

int32 image_list::add_from_list(image_list* other, int32 index) {
  const int32 slot = open_slot(true);
  // Without a source list the slot stays transparent but is still counted, so the indexes of later
  // images do not depend on it.
  if (other != nullptr && other->m_strip.is_set()) {
    draw2d::graphics* g = m_strip->get_graphics();
    g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
    // The source offset uses the other list's image width, the copied size this list's.
    g->bit_blt(slot * m_cx, 0, m_cx, m_cy, other->m_strip->get_graphics(), index * other->m_cx, 0, SRCCOPY);
  }
  ++m_count;
  return slot;
}

// Here x is a pixel position in the source, not an image index. A null source leaves a transparent
// slot that is counted.
int32 image_list::add_from_dib_at(draw2d::dib* source, int32 x) {
  const int32 slot = open_slot(true);
  if (source != nullptr) {
    draw2d::graphics* g = m_strip->get_graphics();
    g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
    g->bit_blt(slot * m_cx, 0, m_cx, m_cy, source->get_graphics(), x, 0, SRCCOPY);
  }
  ++m_count;
  return slot;
}

int32 image_list::add_icon_file(const string& resource) {
  const ::file::path located = locate(resource, nullptr);
  if (located.is_empty()) return -1;
  return add_icon_path(located.str());
}

int32 image_list::add_icon_path(const string& file_name) {
  smart_pointer<visual::icon> icon(adopt_new(new visual::icon(get_app())));
  const int32 side = std::min(m_cx, m_cy);
  HICON handle = static_cast<HICON>(LoadImageA(nullptr, file_name.c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE));
  // The second attempt asks for size 0 × 0, which makes Windows load the image at its stored size.
  // It is made only for this one error, so that other failures, such as a missing file, return at
  // once.
  if (handle == nullptr && GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND)
    handle = static_cast<HICON>(LoadImageA(nullptr, file_name.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  if (handle == nullptr) return -1;
  // The icon owns the handle it was given here and destroys it with itself.
  icon->m_icons[{side, side}] = handle;
  icon->m_hicon = handle;
  icon->on_update_icon();
  return add_icon(icon.get());
}

int32 image_list::add_icon(visual::icon* icon) {
  const int32 index = open_slot(true);
  // A null icon leaves a cleared slot, which is counted like the others.
  if (icon != nullptr) m_strip->get_graphics()->draw_icon(index * m_cx, 0, icon, m_cx, m_cy, 0, nullptr, DI_IMAGE);
  ++m_count;
  return index;
}

int32 image_list::add_hicon(HICON handle) {
  smart_pointer<visual::icon> icon(adopt_new(new visual::icon(get_app(), handle)));
  return add_icon(icon.get());
}

bool image_list::draw_item(draw2d::graphics* target, int32 index, int32 x, int32 y) {
  if (target == nullptr || m_strip.is_null()) return false;
  return target->bit_blt(x, y, m_cx, m_cy, m_strip->get_graphics(), index * m_cx, 0, SRCCOPY);
}

bool image_list::draw_item_part(draw2d::graphics* target, int32 index, int32 x, int32 y, int32 cx, int32 cy, int32 x_offset,
                                int32 y_offset) {
  if (target == nullptr || m_strip.is_null()) return false;
  cx = std::min(cx, m_cx);
  x_offset = std::min(x_offset, m_cx);
  cy = std::min(cy, m_cy);
  y_offset = std::min(y_offset, m_cy);
  return target->bit_blt(x, y, cx, cy, m_strip->get_graphics(), index * m_cx + x_offset, y_offset, SRCCOPY);
}

bool image_list::draw_item_with_opacity(draw2d::graphics* target, int32 index, int32 x, int32 y, uint8_t opacity) {
  // Full opacity needs no scaling and takes the plain copy; otherwise a value such as 128 becomes
  // about 0.502.
  if (opacity == 255) return draw_item(target, index, x, y);
  if (target == nullptr || m_strip.is_null()) return false;
  return visual::draw_with_opacity(target, x, y, m_cx, m_cy, m_strip->get_graphics(), index * m_cx, 0, opacity / 255.0);
}
