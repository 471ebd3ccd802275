// The saver's application: lifetime, archive and frame cache, views, painting and music.
#include "skiplets/app.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d/pixel_rows.h"
#include "draw2d_gdiplus/factory_exchange.h"
#include "multithreading/forking_thread.h"
#include "object_model/memory/memory.h"
#include "platform/debug/debug.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/resources/resources.h"
#include "platform/user/user.h"
#include "quelm/session.h"
#include "quelm/worker_stop.h"
#include "zorth/dorv.h"
#include "skiplets/character.h"
#include "skiplets/music.h"
#include "skiplets/preference.h"
#include "skiplets/view.h"
#include "streams/file_helpers.h"
#include "streams/memory_file.h"
#include "streams/zip/in_file.h"
#include "visual/dib_sp.h"
#include "visual/save_context.h"

app* g_app = nullptr;

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Two changed rectangles become one when their bounds cost little more than the two alone: a
// paint has a fixed price of its own, worth about this many pixels.
constexpr int64 merge_slack = 8192;

void merge_rects(std::vector<::rect>& rects) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size();) {
        const ::rect& a = rects[i];
        const ::rect& b = rects[j];
        const ::rect u(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
        if (u.area() <= a.area() + b.area() + merge_slack) {
          rects[i] = u;
          rects[j] = rects.back();
          rects.pop_back();
          merged = true;
        } else {
          ++j;
        }
      }
    }
  }
}

}  // namespace

// The saver keeps no database: its second layer's department is built and taken down, never
// started, and applications made later under this system copy the flag.
app::app() { database_enabled = false; }

app::~app() {
  // The background decoder reads the archive and fills the frame cache: it ends first.
  stop_frame_loader();
  release_section();
  archive_listing.items.clear();
  back_buffer.release();
  views.remove_all();
  music_thread.release();
  song_names.remove_all();
  song_paths.remove_all();
  frame_cache.remove_all();
  row_characters.remove_all();
  row_windows.remove_all();
  prefs.release();
  archive.reset();
  archive_file.reset();
}

void app::release_section() {
  if (memory_dc != nullptr) {
    if (old_bitmap != nullptr) SelectObject(memory_dc, old_bitmap);
    DeleteDC(memory_dc);
  }
  if (dib_section != nullptr) DeleteObject(dib_section);
  memory_dc = nullptr;
  dib_section = nullptr;
  old_bitmap = nullptr;
  dib_bits = nullptr;
  dib_scan = 0;
  dib_size = ::size(0, 0);
}

void app::start() {
  {
    draw2d_gdiplus::factory_exchange exchange(this);
  }
  begin_synch(nullptr, thread_priority_normal, 0, 0, nullptr);
  init();
  if (prefs.is_set() && prefs->get_background_music()) play_music(prefs->get_current_music());
}

int32 app::main() {
  bool running = get_run();
  while (running) {
    rest_unless_asked(100);
    running = get_run();
  }
  return running ? 1 : 0;
}

void app::init() {
  open_archive();
  list_songs();
  // Every frame is decoded before a character needs it, but only the folders of the first
  // characters before the first frame: the others follow in the background.
  index_frames();
  prefs = smart_pointer<preference>(adopt_new(new preference(this)));
}

void app::open_archive() {
  archive_file.reset();
  if (HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(121), "ZIP")) {
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = LockResource(loaded);
    const DWORD length = SizeofResource(nullptr, found);
    if (data != nullptr && length > 0) {
      // Read where the resource lies, for the process's life: the archive is only ever read, so
      // a copy of it would be megabytes held for nothing.
      smart_pointer<::memory> bytes(adopt_new(new ::memory(data, length)));
      archive_file = std::make_unique<memory_file>(this, bytes.get());
    }
    FreeResource(loaded);
  }
  if (archive_file == nullptr) archive_file = std::make_unique<memory_file>(this);
  archive = std::make_unique<zip::InFile>(this);
  archive_listing.items.clear();
  if (archive_file->get_length() > 0 && archive->open(archive_file.get(), 0)) {
    archive_listing.recursive = true;
    archive->list(archive_listing);
  }
}

void app::list_songs() {
  for (const auto& item : archive_listing.items) {
    if (item.folder || !item.path.ends_with_ci(".mp3")) continue;
    song_paths.add(item.path);
    strsize last = -1;
    for (strsize i = 0; i < item.path.get_length(); ++i) {
      if (is_separator(item.path[i])) last = i;
    }
    song_names.add(last < 0 ? item.path : item.path.substr(last + 1));
  }
}

bool parse_frame_path(const string& path, int& number, int& frame) {
  const strsize length = path.get_length();
  if (length <= 11 || path.substr(0, 10).compare_ci("characters") != 0 || !is_separator(path[10])) return false;
  strsize s = 11;
  while (s < length && !is_separator(path[s])) ++s;
  if (s >= length) return false;
  number = std::atoi(path.substr(11, s - 11).c_str());
  if (number < 1) return false;
  const strsize u = path.find('_', s);
  if (u < 0) return false;
  const strsize d = path.find('.', u);
  if (d < 0) return false;
  frame = std::atoi(path.substr(u + 1, d - u - 1).c_str());
  // A frame list is indexed by the number: a negative or absurd one names no frame.
  return frame >= 0 && frame < 10000;
}

void app::list_frames() {
  for (const auto& item : archive_listing.items) {
    int number = 0, frame = 0;
    if (!item.folder && parse_frame_path(item.path, number, frame)) load_frame(number, frame, item.path);
  }
}

void app::index_frames() {
  frame_folders.clear();
  for (const auto& item : archive_listing.items) {
    int number = 0, frame = 0;
    if (item.folder || !parse_frame_path(item.path, number, frame)) continue;
    auto folder = std::find_if(frame_folders.begin(), frame_folders.end(),
                               [number](const frame_folder& f) { return f.number == number; });
    if (folder == frame_folders.end()) {
      frame_folders.emplace_back();
      folder = frame_folders.end() - 1;
      folder->number = number;
    }
    folder->entries.emplace_back(frame, item.path);
  }
  // The lists exist (and have their length) before anyone binds to them; the background
  // decoder only fills them, so their places in the cache never change.
  for (frame_folder& folder : frame_folders) {
    int highest = -1;
    for (const auto& entry : folder.entries) highest = std::max(highest, entry.first);
    folder.list = &frames_of(::size(0, 0), folder.number);
    folder.list->set_size(highest + 1);
  }
}

void app::load_folder(frame_folder& folder) {
  // Through the list itself, never the cache's maps: the painting thread may add to those.
  frame_list& list = *folder.list;
  for (const auto& [frame, path] : folder.entries) {
    if (frame_loader_stop.load(std::memory_order_relaxed)) break;
    smart_pointer<draw2d::dib> decoded = decode_frame(path);
    if (decoded.is_set()) list.set_at_grow(frame, decoded);
  }
  // As list_frames leaves it: the list ends after the highest frame that decoded.
  int count = list.get_count();
  while (count > 0 && list.element_at(count - 1).is_null()) --count;
  list.set_size(count);
  std::lock_guard<std::mutex> lock(frame_folders_mutex);
  folder.now = frame_folder::state::done;
  frame_folder_done.notify_all();
}

void app::ensure_frames(int number) {
  std::unique_lock<std::mutex> lock(frame_folders_mutex);
  auto folder = std::find_if(frame_folders.begin(), frame_folders.end(),
                             [number](const frame_folder& f) { return f.number == number; });
  if (folder == frame_folders.end()) return;
  if (folder->now == frame_folder::state::waiting) {
    folder->now = frame_folder::state::loading;
    lock.unlock();
    load_folder(*folder);
    return;
  }
  frame_folder_done.wait(lock, [&] { return folder->now == frame_folder::state::done; });
}

void app::load_frames_in_background() {
  if (frame_loader.is_set() || frame_folders.empty()) return;
  // Only the folders something may draw: the characters switched on, and the patrol car, which
  // follows a speeder whatever the switches say. A folder switched on later decodes when its
  // character is first laid out. Without preferences every folder is wanted.
  std::vector<int> wanted;
  if (prefs.is_set()) {
    smart_pointer_array<character> on = prefs->active_characters();
    for (int i = 0; i < on.get_count(); ++i) {
      if (const character* c = on.element_at(i).get()) wanted.push_back(c->number);
    }
    if (smart_pointer<character> patrol = prefs->create_character("Patrol"); patrol.is_set()) wanted.push_back(patrol->number);
  }
  const bool every_folder = prefs.is_null();
  // Below the painting thread (the framework's lowest priority above idle): a frame never waits
  // for folders nobody shows yet.
  constexpr int32 below_painting = 48;
  frame_loader = fork(
      this,
      [this, wanted, every_folder] {
        for (frame_folder& folder : frame_folders) {
          if (frame_loader_stop.load(std::memory_order_relaxed)) break;
          if (!every_folder && std::find(wanted.begin(), wanted.end(), folder.number) == wanted.end()) continue;
          {
            std::lock_guard<std::mutex> lock(frame_folders_mutex);
            if (folder.now != frame_folder::state::waiting) continue;
            folder.now = frame_folder::state::loading;
          }
          load_folder(folder);
        }
        // Every frame wanted is decoded now, and the song was read at the start: the archive's
        // pages leave the working set until something reads it again.
        if (!frame_loader_stop.load(std::memory_order_relaxed)) release_archive_pages();
      },
      below_painting);
}

void app::release_archive_pages() {
  if (archive_file == nullptr || archive_file->get_memory_size() == 0) return;
  // The answer is that of pages that were not locked: nothing to look at.
  VirtualUnlock(archive_file->get_memory_data(), archive_file->get_memory_size());
}

void app::wait_for_frames() {
  for (frame_folder& folder : frame_folders) ensure_frames(folder.number);
}

void app::stop_frame_loader() {
  if (frame_loader.is_null()) return;
  frame_loader_stop.store(true, std::memory_order_relaxed);
  frame_loader->wait();
  frame_loader.release();
}

app::frame_list& app::frames_of(const ::size& key, int number) { return frame_cache[key][number]; }

void app::load_frame(int number, int frame, const string& path) {
  smart_pointer<draw2d::dib> decoded = decode_frame(path);
  if (decoded.is_set()) frames_of(::size(0, 0), number).set_at_grow(frame, decoded);
}

smart_pointer<draw2d::dib> app::decode_frame(const string& path) {
  ::memory bytes(this);
  if (!read_archive_entry(bytes, path)) return {};
  smart_pointer<memory_file> entry(adopt_new(new memory_file(this, &bytes)));
  visual::dib_sp decoded(this);
  if (!decoded.load_from_file(var(static_cast<::object*>(entry.get())), false, false)) return {};
  const smart_pointer<draw2d::dib> whole = decoded;
  return keep_frame(whole, true);
}

bool app::read_archive_entry(memory& block, const string& path) {
  std::lock_guard<std::mutex> lock(archive_mutex);
  block.allocate(0);
  // A failed open leaves whatever entry was open before: read nothing then.
  if (archive == nullptr || !archive->locate(path)) return false;
  const filesize length = archive->get_length();
  if (length < 0 || length > 0x7fffffff) return false;
  block.allocate(static_cast<uint32>(length));
  try {
    memsize done = 0;
    while (done < static_cast<memsize>(length)) {
      const memsize got = archive->read(block.get_data() + done, static_cast<memsize>(length) - done);
      if (got == 0) break;
      done += got;
    }
    if (done != static_cast<memsize>(length)) {
      block.allocate(0);
      return false;
    }
  } catch (...) {
    block.allocate(0);
    return false;
  }
  return true;
}

void app::on_create(HWND window) {
  build_views(window);
  back_buffer.alloc(this);
  saver_window = window;
  frame_whole = false;
  if (const char* n = std::getenv("ZELQ_SAVER_TICKS")) freeze_after_ticks = std::max(0, std::atoi(n));
  if (const char* path = std::getenv("ZELQ_SAVER_PLACES")) places_path = path;
}

void app::on_size(HWND window) {
  if (window != saver_window) return;
  RECT client{};
  GetClientRect(window, &client);
  const ::size s(client.right - client.left, client.bottom - client.top);
  if (s == views_size || s.cx <= 0 || s.cy <= 0) return;
  build_views(window);
  frame_whole = false;
  // A run held still for a check holds still again at the new size.
  ticks = 0;
  const char* path = std::getenv("ZELQ_SAVER_PLACES");
  if (path != nullptr && freeze_after_ticks > 0) places_path = path;
}

void app::build_views(HWND window) {
  views.remove_all();
  refresh_monitors();
  array<::rect> rects;
  for (int i = 0; i < get_monitor_count(); ++i) {
    RECT r{};
    if (get_monitor_rect(i, &r)) rects.add(::rect(r.left, r.top, r.right, r.bottom));
  }
  // The saver window covers the monitors' union from its top-left corner: both coordinates are
  // shifted into the window's client space.
  int min_left = 0, min_top = 0;
  for (int i = 0; i < rects.get_count(); ++i) {
    min_left = std::min(min_left, rects[i].left);
    min_top = std::min(min_top, rects[i].top);
  }
  RECT all{};
  for (int i = 0; i < rects.get_count(); ++i) {
    rects[i].offset(-min_left, -min_top);
    const RECT r{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
    if (i == 0) {
      all = r;
    } else {
      UnionRect(&all, &all, &r);
    }
  }
  RECT client{};
  GetClientRect(window, &client);
  const int64 client_area = static_cast<int64>(client.right - client.left) * (client.bottom - client.top);
  const int64 union_area = static_cast<int64>(all.right - all.left) * (all.bottom - all.top);
  // A preview, or a system that reports no monitor: one view over the client area.
  if (rects.get_count() == 0 || client_area < union_area / 2) {
    rects.remove_all();
    rects.add(::rect(client.left, client.top, client.right, client.bottom));
  }
  const int n = prefs.is_set() ? prefs->get_number_of_characters() : 0;
  for (int i = 0; i < rects.get_count(); ++i) {
    smart_pointer<view> v(adopt_new(new view(this)));
    v->rect = rects[i];
    views.add(v);
    for (int k = 0; k < n; ++k) {
      smart_pointer<character> c = v->new_character();
      if (c.is_set()) v->characters.add(c);
    }
  }
  views_size = ::size(client.right - client.left, client.bottom - client.top);
  // Frames scaled for sizes no view has any more belong to characters that went with the old
  // views: a host resized again and again would otherwise keep a set for every size it passed.
  std::vector<::size> unused;
  for (const auto* p : frame_cache) {
    const ::size& key = p->m_element1;
    if (key == ::size(0, 0)) continue;
    bool used = false;
    for (int i = 0; i < views.get_count() && !used; ++i) {
      if (const view* v = views.element_at(i).get()) used = key == ::size(v->rect.width(), v->rect.height());
    }
    if (!used) unused.push_back(key);
  }
  if (unused.empty()) return;
  // Their geometry goes with them; decoded frames that a list shared keep theirs.
  std::vector<const draw2d::dib*> going;
  for (const ::size& key : unused) {
    for (const auto* folder : frame_cache[key]) {
      const frame_list& list = folder->m_element2;
      for (int i = 0; i < list.get_count(); ++i) going.push_back(list.element_at(i).get());
    }
    frame_cache.remove_key(key);
  }
  std::lock_guard<std::mutex> lock(frame_geometries_mutex);
  for (const draw2d::dib* frame : going) {
    auto known = frame_geometries.find(frame);
    if (known != frame_geometries.end() && !known->second.decoded) frame_geometries.erase(known);
  }
}

bool app::write_places(const string& path) const {
  const ::size s = frame_size();
  std::string text = "window " + std::to_string(s.cx) + " " + std::to_string(s.cy) + "\n";
  for (int i = 0; i < views.get_count(); ++i) {
    const view* v = views.element_at(i).get();
    if (v == nullptr) continue;
    const ::rect& r = v->rect;
    text += "view " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
            std::to_string(r.bottom) + "\n";
    for (const view::place& p : v->places) {
      text += "sprite " + std::to_string(p.who->number) + " " + std::to_string(p.who->frame_index) + " " +
              std::to_string(p.box.left + r.left) + " " + std::to_string(p.box.top + r.top) + " " +
              std::to_string(p.box.width()) + " " + std::to_string(p.box.height()) + "\n";
    }
  }
  return ::file::write_file_contents(path, text.data(), static_cast<int64>(text.size()));
}

void app::on_tick(HWND window) {
  if (freeze_after_ticks > 0 && ticks >= freeze_after_ticks) {
    if (!places_path.is_empty()) {
      write_places(places_path);
      places_path = string();
    }
    return;
  }
  ++ticks;
  advance();
  // The first frame is on its way: the folders no character needed yet decode meanwhile.
  if (ticks == 2) load_frames_in_background();
  const ::size s = frame_size();
  const bool whole = whole_frames || paint_dropped || !frame_whole || back_buffer.is_null() || back_buffer->m_cx != s.cx ||
                     back_buffer->m_cy != s.cy;
  if (whole) {
    frame_whole = false;
    paint_dropped = false;
    // A paint over the DC's pixels draws the frame itself; the section path draws it first.
    if (paint_in_place || ensure_frame())
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return;
  }
  // Over the DC's pixels each paint repaints its own rectangle, once the window system lets
  // it write there.
  if (in_place_bits == nullptr) {
    for (const ::rect& r : changed_rects) repaint(r);
  }
  // One paint per rectangle: the window system keeps a single update rectangle, and the union
  // of sprites scattered over the screen would be most of it.
  for (const ::rect& r : changed_rects) {
    const RECT area{r.left, r.top, r.right, r.bottom};
    RedrawWindow(window, &area, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

void app::advance() {
  changed_rects.clear();
  for (int i = 0; i < views.get_count(); ++i) {
    smart_pointer<view> v = views.element_at(i);
    if (v.is_set()) v->advance(&changed_rects);
  }
  merge_rects(changed_rects);
}

void app::repaint(const ::rect& area) {
  if (back_buffer.is_null() || back_buffer->get_data() == nullptr) return;
  const ::rect clip = area & ::rect(0, 0, back_buffer->m_cx, back_buffer->m_cy);
  if (clip.is_empty()) return;
  back_buffer->map();
  // A view paints its part black itself: only what lies outside every view is filled here.
  bool in_one_view = false;
  for (int i = 0; i < views.get_count() && !in_one_view; ++i) {
    if (const view* v = views.element_at(i).get()) in_one_view = (clip & v->rect) == clip;
  }
  if (!in_one_view) {
    for (int32 y = clip.top; y < clip.bottom; ++y)
      draw2d::fill_pixels(back_buffer->pixel_row(y) + clip.left, clip.width(), 0xFF000000u);
  }
  for (int i = 0; i < views.get_count(); ++i) {
    if (view* v = views.element_at(i).get()) v->paint(back_buffer.get(), clip);
  }
}

::size app::frame_size() const {
  if (saver_window != nullptr) {
    RECT client{};
    if (GetClientRect(saver_window, &client)) return ::size(client.right - client.left, client.bottom - client.top);
  }
  // Views made without a window: their extent.
  ::size s(0, 0);
  for (int i = 0; i < views.get_count(); ++i) {
    if (const view* v = views.element_at(i).get()) s = ::size(std::max(s.cx, v->rect.right), std::max(s.cy, v->rect.bottom));
  }
  return s;
}

bool app::ensure_frame() {
  const ::size s = frame_size();
  if (back_buffer.is_null() || s.cx <= 0 || s.cy <= 0) return false;
  if (frame_whole && back_buffer->m_cx == s.cx && back_buffer->m_cy == s.cy) return true;
  // The frame is drawn straight into the bitmap section it is transferred from, so no copy
  // lies between them; without a section the back buffer keeps pixels of its own.
  const bool over_section = ensure_section(s) && back_buffer->create_over(dib_bits, dib_scan, s.cx, s.cy);
  if (!over_section && !back_buffer->create(s.cx, s.cy)) return false;
  repaint(::rect(0, 0, s.cx, s.cy));
  frame_whole = true;
  return true;
}

bool app::ensure_section(const ::size& s) {
  if (s == dib_size && dib_section != nullptr) return true;
  release_section();
  memory_dc = CreateCompatibleDC(nullptr);
  int stride = 0;
  uint32* bits = nullptr;
  dib_section = make_section(&bits, &stride, s.cx, s.cy);
  if (memory_dc == nullptr || dib_section == nullptr) {
    // Nothing to copy into: this paint is dropped and the next one tries again.
    release_section();
    return false;
  }
  dib_bits = bits;
  dib_scan = stride;
  old_bitmap = SelectObject(memory_dc, dib_section);
  dib_size = s;
  return true;
}

bool app::over_paint_pixels(HDC dc, const ::size& s) {
  BITMAP info{};
  HGDIOBJ selected = paint_in_place && back_buffer.is_set() && s.cx > 0 && s.cy > 0 ? GetCurrentObject(dc, OBJ_BITMAP) : nullptr;
  const bool fits = selected != nullptr && GetObjectW(selected, sizeof info, &info) == static_cast<int>(sizeof info) &&
                    info.bmBits != nullptr && info.bmBitsPixel == 32 && info.bmWidth >= s.cx && info.bmHeight >= s.cy &&
                    info.bmWidthBytes >= 4 * s.cx;
  auto* bits = fits ? static_cast<uint32*>(info.bmBits) : nullptr;
  if (bits != nullptr && bits == in_place_bits && back_buffer->get_data() == bits && back_buffer->m_cx == s.cx &&
      back_buffer->m_cy == s.cy && back_buffer->m_scan == info.bmWidthBytes)
    return true;
  // Another bitmap, or none: what the back buffer held is not the window's frame.
  if (in_place_bits != nullptr || bits != nullptr) frame_whole = false;
  in_place_bits = nullptr;
  if (bits == nullptr || !back_buffer->create_over(bits, info.bmWidthBytes, s.cx, s.cy)) return false;
  in_place_bits = bits;
  // Nothing is copied through the section any more.
  release_section();
  return true;
}

void app::on_paint(HDC dc, const RECT& update) {
  paint_rect = ::rect(update.left, update.top, update.right, update.bottom);
  const ::size window_size = frame_size();
  if (over_paint_pixels(dc, window_size)) {
    if (!frame_whole) {
      repaint(::rect(0, 0, window_size.cx, window_size.cy));
      frame_whole = true;
    } else {
      // A tick's changed rectangle, or what the display lost: drawn again from the places.
      repaint(paint_rect);
    }
    return;
  }
  if (!ensure_frame()) return;
  const ::size s(back_buffer->m_cx, back_buffer->m_cy);
  const ::rect r = paint_rect & ::rect(0, 0, s.cx, s.cy);
  if (r.is_empty()) return;
  if (!ensure_section(s)) {
    // The window keeps what it showed: the next tick presents the whole frame.
    paint_dropped = true;
    return;
  }
  auto* to = reinterpret_cast<unsigned char*>(dib_bits) + static_cast<std::ptrdiff_t>(dib_scan) * r.top + 4 * r.left;
  const uint32* from = back_buffer->pixel_row(r.top) + r.left;
  if (back_buffer->get_data() == dib_bits) {
    // Drawn in place.
  } else if (r.width() == s.cx) {
    copy_pixels32(r.width(), r.height(), to, dib_scan, from, back_buffer->m_scan);
  } else {
    for (int32 y = 0; y < r.height(); ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(dib_scan) * y, back_buffer->pixel_row(r.top + y) + r.left,
                  static_cast<std::size_t>(r.width()) * 4);
  }
  BitBlt(dc, r.left, r.top, r.width(), r.height(), memory_dc, r.left, r.top, SRCCOPY);
}

void app::draw(draw2d::graphics* graphics) {
  if (graphics == nullptr) return;
  for (int i = 0; i < views.get_count(); ++i) {
    smart_pointer<view> v = views.element_at(i);
    if (v.is_set()) v->advance(nullptr);
  }
  // The back buffer no longer shows the views' places.
  frame_whole = false;
  draw_frame(graphics);
}

void app::draw_frame(draw2d::graphics* graphics) {
  if (graphics == nullptr) return;
  // The context holds the update rectangle only: its top-left corner is the window's
  // paint_rect corner.
  graphics->fill_solid_rect(0, 0, paint_rect.width(), paint_rect.height(), 0xFF000000u);
  for (int i = 0; i < views.get_count(); ++i) {
    smart_pointer<view> v = views.element_at(i);
    if (v.is_null()) continue;
    const draw2d::save_context saved(graphics);
    graphics->set_viewport_org(v->rect.left - paint_rect.left, v->rect.top - paint_rect.top);
    graphics->intersect_clip_rect(0, 0, v->rect.width(), v->rect.height());
    v->draw(graphics);
  }
}

void app::play_music(int position) {
  if (music_thread.is_set()) {
    try {
      music_thread->post_quit();
    } catch (...) {
    }
  }
  smart_pointer<::thread> next = fork_music_thread(this, position);
  if (next.get() != music_thread.get()) {
    // Threads that have ended need no waiting for: only those still winding down are kept.
    for (int i = retired_music.get_count() - 1; i >= 0; --i) {
      const ::thread* t = retired_music.element_at(i).get();
      if (t == nullptr || t->has_ended()) retired_music.remove_at(i);
    }
    if (music_thread.is_set()) retired_music.add(music_thread);
    music_thread = next;
  }
}

void app::stop_music() {
  if (music_thread.is_null()) return;
  try {
    music_thread->post_quit();
  } catch (...) {
  }
}

void app::stop_threads() {
  stop_frame_loader();
  stop_music();
  retired_music.add(music_thread);
  // The music threads read the archive and the song lists: they end before those go.
  for (int i = 0; i < retired_music.get_count(); ++i) {
    ::thread* t = retired_music.element_at(i).get();
    if (t == nullptr) continue;
    try {
      t->post_quit();
      t->wait(duration::milliseconds(10000));
    } catch (...) {
    }
  }
  retired_music.remove_all();
  // The saver starts no session; a host that ran the framework's start on this application did,
  // and the session's thread reads the system to its end: it ends before the application goes.
  if (m_psession != nullptr && static_cast<quelm::application*>(m_psession) != this) {
    quelm::stop_worker(m_psession, duration::milliseconds(5000));
  }
  try {
    post_quit();
    wait(duration::milliseconds(5000));
  } catch (...) {
  }
}

void create_app() {
  if (g_app != nullptr) return;
  if (!dorv::init_dorv()) {
    // The framework did not start: no application is made on it.
    PostQuitMessage(0);
    return;
  }
  // g_app holds the one owning reference.
  g_app = adopt_new(new app());
  g_app->add_ref();
  g_app->start();
}

void delete_app() {
  app* a = g_app;
  if (a == nullptr) return;
  g_app = nullptr;
  try {
    a->stop_threads();
  } catch (...) {
  }
  try {
    a->release();
  } catch (...) {
  }
}

void copy_pixels32(int width, int height, void* destination, int destination_stride, const void* source, int source_stride) {
  if (destination == nullptr || source == nullptr) return;
  if (source_stride <= 0) source_stride = width * 4;
  if (destination_stride == source_stride) {
    if (height > 0) std::memcpy(destination, source, static_cast<std::size_t>(height) * static_cast<std::size_t>(source_stride));
    return;
  }
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  const std::size_t out_step = static_cast<std::size_t>(destination_stride) & ~std::size_t{3};
  const std::size_t in_step = static_cast<std::size_t>(source_stride) & ~std::size_t{3};
  for (int y = 0; y < height; ++y) {
    std::memcpy(out, in, static_cast<std::size_t>(width) * 4);
    out += out_step;
    in += in_step;
  }
}
