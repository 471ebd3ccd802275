// The window layer: geometry, showing, painting, scroll bars, texts and monitors of windows with a
// place on the display. user.cpp owns window life and messages and calls in here; the display
// (X11 or headless) shows top-level windows and reports input.
#include "platform/user/window.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/user/display.h"
#include "platform/user/window_internal.h"

namespace {

using platform::window_state;

// Given by window_layer_create when WS_CHILD is asked for without a parent.
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
// The most negative int, so window_layer_create must compare against it before it does arithmetic
// on a position or size.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
// The dialog indexes are byte offsets of pointer-sized words: 0, 8 and 16 map to dialog_words[0],
// [1] and [2] in window_layer_long.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;
constexpr WPARAM SIZE_RESTORED = 0;

// Guards the table itself, not the fields of the states in it. The mutex is not recursive, so code
// holding it must not call state_of, children_of or send a message. It is allocated and never
// destroyed, so windows that end during process exit can still take it.
std::mutex& layer_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Maps each handle to its state. The shared pointers let a caller go on using a state it has
// looked up after window_layer_forget has erased the entry. Hold layer_lock for every access.
std::map<HWND, std::shared_ptr<window_state>>& layer_table() {
  static auto* table = new std::map<HWND, std::shared_ptr<window_state>>;
  return *table;
}

// True when the calling thread is the one GetWindowThreadProcessId names for the window; painting
// and destroying are limited to that thread.
bool owned_here(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

LONG width_of(const RECT& r) { return r.right - r.left; }
LONG height_of(const RECT& r) { return r.bottom - r.top; }

// Windows here have no frame of their own: the client area is the whole of rect moved to the
// origin, so a rect of (10, 20, 110, 70) gives (0, 0, 100, 50).
RECT client_of(const window_state& s) { return RECT{0, 0, width_of(s.rect), height_of(s.rect)}; }

// Walks up the parents and needs WS_VISIBLE on each of them. A parent whose state is already gone
// ends the walk with false, so an orphaned child does not count as shown.
bool shown(const std::shared_ptr<window_state>& s) {
  for (auto w = s; w != nullptr; w = w->parent != nullptr ? platform::state_of(w->parent) : nullptr) {
    if ((w->style & WS_VISIBLE) == 0) return false;
    if (w->parent == nullptr) return true;
  }
  return false;
}

// Order matters: the DC's first bitmap is selected back before the DC goes, because GDI does not
// delete a bitmap still selected into a DC. The lent memory is let go only after the bitmap that
// points into it. All fields end up null or zero, so calling it twice does no harm.
void release_buffer(window_state& s) {
  if (s.paint_dc != nullptr) {
    if (s.paint_old != nullptr) SelectObject(s.paint_dc, s.paint_old);
    DeleteDC(s.paint_dc);
  }
  if (s.paint_bitmap != nullptr) DeleteObject(s.paint_bitmap);
  s.paint_dc = nullptr;
  s.paint_bitmap = nullptr;
  s.paint_old = nullptr;
  s.paint_bits = nullptr;
  s.paint_lent.reset();
  s.paint_width = s.paint_height = 0;
}

// The DIB section of the client size; false when it cannot be made (the paint then draws nowhere).
bool ensure_buffer(window_state& s) {
  // A window may have zero width or height, but a bitmap may not, so the buffer is at least 1 by
  // 1.
  const int w = std::max<LONG>(1, width_of(s.rect));
  const int h = std::max<LONG>(1, height_of(s.rect));
  // The buffer is kept between paints while the size stays the same, so pixels outside the next
  // painted rectangle survive.
  if (s.paint_dc != nullptr && s.paint_width == w && s.paint_height == h) return true;
  release_buffer(s);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height makes the DIB top-down: row 0 is the top row. EndPaint relies on this when
  // it finds a pixel as y * width + x.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = nullptr;
  // A window with a native window of its own paints straight into the memory the display
  // shows it from, so a present copies nothing.
  std::uint32_t* lent = nullptr;
  // lender holds the lent memory for as long as the bitmap uses it. The stride given to
  // make_bitmap is w * 4, so the lent rows must be packed without padding.
  std::shared_ptr<void> lender = s.peer != nullptr ? s.peer->lend_pixels(w, h, lent) : nullptr;
  if (lender != nullptr && lent != nullptr) {
    bitmap = platform::gdi::make_bitmap(w, h, reinterpret_cast<unsigned char*>(lent), w * 4);
    bits = lent;
  }
  // Reached when nothing was lent or the lent memory could not be wrapped. The lender is dropped
  // first, so a non-null paint_lent means the pixels really are the display's.
  if (bitmap == nullptr) {
    lender.reset();
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return false;
  }
  // From here a failure leaves the state as release_buffer left it, since the fields are filled in
  // only once both bitmap and DC exist.
  s.paint_dc = CreateCompatibleDC(nullptr);
  if (s.paint_dc == nullptr) {
    DeleteObject(bitmap);
    return false;
  }
  s.paint_lent = std::move(lender);
  s.paint_bitmap = bitmap;
  // The DC's original bitmap is remembered so that release_buffer can select it back.
  s.paint_old = SelectObject(s.paint_dc, bitmap);
  s.paint_bits = static_cast<std::uint32_t*>(bits);
  s.paint_width = w;
  s.paint_height = h;
  return true;
}

// True when the window, or an ancestor it draws into, has a native window with a nonzero id.
// Without one there is nowhere to present, so paint_invalid_windows sends no WM_PAINT.
bool wants_frames(HWND window) {
  POINT offset{};
  auto native = platform::native_ancestor(window, offset);
  return native != nullptr && native->peer != nullptr && native->peer->native() != 0;
}

// Marks part of the client area, or all of it for a null rect, as needing paint. Only one
// rectangle is kept, the bounds of all requests: (0, 0, 10, 10) and then (90, 90, 100, 100) give
// (0, 0, 100, 100). A request that lies outside the client area changes nothing. No message is
// sent here; that is left to paint_invalid_windows or UpdateWindow.
void invalidate(window_state& s, const RECT* rect) {
  RECT r = client_of(s);
  if (rect != nullptr) IntersectRect(&r, &r, rect);
  if (IsRectEmpty(&r)) return;
  if (s.invalid) {
    UnionRect(&s.invalid_rect, &s.invalid_rect, &r);
  } else {
    s.invalid_rect = r;
    s.invalid = true;
  }
}

// Makes the native window on first showing. Children draw into an ancestor's window, and an
// adopted foreign window gets its peer from window_of_native, so neither gets one here. A topmost
// popup is asked for as full screen.
void ensure_native(const std::shared_ptr<window_state>& s) {
  if (s->parent != nullptr || s->peer != nullptr || s->foreign) return;
  const bool full_screen = (s->style & WS_POPUP) != 0 && (s->ex_style & WS_EX_TOPMOST) != 0;
  s->peer = platform::the_display().make_window(s->handle, s->rect, full_screen);
}

// Shared by ShowWindow and window_layer_created. The native window must exist before its
// visibility can be reported, and the whole client is invalidated because nothing has been drawn
// for this showing yet.
void notify_shown(const std::shared_ptr<window_state>& s) {
  ensure_native(s);
  if (s->peer != nullptr) s->peer->visibility_changed();
  invalidate(*s, nullptr);
}

// Reads the string according to whether the message being handled came through the A or the W
// call. A strings are taken as UTF-8 bytes unchanged, and a null pointer gives an empty text.
std::string text_of_message(LPARAM l_param) {
  if (l_param == 0) return {};
  if (platform::message_is_ansi()) return std::string(reinterpret_cast<const char*>(l_param));
  return platform::utf8_of_utf16(reinterpret_cast<const char16_t*>(l_param));
}

// Copies a UTF-8 text into an A or W buffer of size characters; answers the characters copied.
LRESULT copy_text_out(const std::string& text, WPARAM size, LPARAM buffer) {
  // size includes the terminating zero, so size 0 leaves no room even for that and the buffer is
  // not touched.
  if (size == 0 || buffer == 0) return 0;
  if (platform::message_is_ansi()) {
    // A cut must not split a UTF-8 character, so the loop below steps back while the first byte
    // left out is a continuation byte. For "aé" (61 C3 A9) and size 3, count starts at 2, byte 2
    // is A9, so count drops to 1 and only "a" is copied.
    std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    while (count > 0 && count < text.size() && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    std::memcpy(reinterpret_cast<char*>(buffer), text.data(), count);
    reinterpret_cast<char*>(buffer)[count] = 0;
    return static_cast<LRESULT>(count);
  }
  const std::u16string wide = platform::utf16_of_utf8(text);
  // Here size and the answer count UTF-16 units, not bytes, hence the multiplication in the copy.
  const std::size_t count = std::min<std::size_t>(wide.size(), size - 1);
  std::memcpy(reinterpret_cast<char16_t*>(buffer), wide.data(), count * sizeof(char16_t));
  reinterpret_cast<char16_t*>(buffer)[count] = 0;
  return static_cast<LRESULT>(count);
}

// Sends WM_PAINT to this thread's invalid windows. The handles are collected under the lock and
// the messages sent after it is released, because a paint handler calls back into functions that
// take the same lock.
void paint_invalid_windows() {
  std::vector<HWND> due;
  {
    std::lock_guard guard(layer_lock());
    for (const auto& [handle, s] : layer_table()) {
      if (s->invalid) due.push_back(handle);
    }
  }
  for (HWND window : due) {
    // Everything is checked again for each window, since the paint of an earlier one may have
    // destroyed, validated or hidden it. A window skipped for being hidden stays invalid.
    auto s = platform::state_of(window);
    if (s == nullptr || !s->invalid || !owned_here(window)) continue;
    if (!shown(s) || !wants_frames(window)) continue;
    SendMessageW(window, WM_PAINT, 0, 0);
  }
}

// Registers the class for adopted native windows once, on first use. Its windows have no procedure
// of their own, so their messages get the default handling.
ATOM native_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"#native";
    return RegisterClassExW(&wc);
  }();
  return atom;
}

// ---- monitors ---------------------------------------------------------------------------------

// Whether the rectangles of `parts` cover `whole` (each part lies inside it): the area their union
// takes, counted over the grid their edges make.
bool covered_by(const RECT& whole, const std::vector<RECT>& parts) {
  // The distinct edges cut the area into a grid that no rectangle's edge crosses inside a cell, so
  // testing the top-left corner of a cell decides the whole cell. For a whole of (0, 0, 200, 100)
  // with parts (0, 0, 100, 100) and (100, 0, 200, 100), xs is 0, 100, 200 and ys is 0, 100; the
  // corners (0, 0) and (100, 0) are each in a part, so it is covered.
  std::vector<LONG> xs{whole.left, whole.right}, ys{whole.top, whole.bottom};
  for (const RECT& p : parts) {
    xs.push_back(p.left);
    xs.push_back(p.right);
    ys.push_back(p.top);
    ys.push_back(p.bottom);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const POINT cell{xs[i], ys[j]};
      if (!PtInRect(&whole, cell)) continue;
      if (std::none_of(parts.begin(), parts.end(), [&](const RECT& p) { return PtInRect(&p, cell) != FALSE; }))
        return false;
    }
  }
  return true;
}

}  // namespace

namespace platform {

// Keeps the order of the monitors that remain. Given (0, 0, 3840, 1080), (0, 0, 1920, 1080) and
// (1920, 0, 3840, 1080), the first is fully covered by the other two and goes, and those two stay.
std::vector<RECT> distinct_monitors(std::vector<RECT> list) {
  for (std::size_t i = 0; i < list.size();) {
    const RECT& m = list[i];
    // A monitor the same as one before it (a mirror), or one whose whole area smaller monitors
    // show (an X screen's own monitor beside the monitors a user set on it), is no screen of its
    // own: a second view there would only draw over theirs.
    bool repeated = false;
    std::vector<RECT> inside;
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k == i) continue;
      const RECT& o = list[k];
      if (EqualRect(&o, &m)) {
        // Of several equal rectangles only the later ones count as repeated, so the first of them
        // is not removed as a mirror.
        repeated = repeated || k < i;
        continue;
      }
      if (o.left >= m.left && o.top >= m.top && o.right <= m.right && o.bottom <= m.bottom && !IsRectEmpty(&o))
        inside.push_back(o);
    }
    // A single rectangle that lies inside another and is not equal to it cannot cover it, so fewer
    // than two need no grid test.
    if (repeated || (inside.size() >= 2 && covered_by(m, inside))) {
      // The index stays where it is, because the erase moves the next monitor into this place. The
      // reference m is not valid after this line.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return list;
}

}  // namespace platform

namespace {

// Never empty: a display that reports no monitors counts as one of 1920 by 1080. Callers depend on
// that when they take front() or the primary without a check. The list is asked for anew on each
// call.
std::vector<RECT> monitor_list() {
  std::vector<RECT> list = platform::distinct_monitors(platform::the_display().monitors());
  if (list.empty()) list.push_back(RECT{0, 0, 1920, 1080});
  return list;
}

// The handle is the list index plus one, so that null can mean no monitor; GetMonitorInfoW turns
// it back. It holds no rectangle, so it names whatever monitor has that place in the list when it
// is used.
HMONITOR monitor_handle(std::size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

// The primary monitor is the one that contains the origin of the screen, or the first in the list
// when none does.
std::size_t primary_index(const std::vector<RECT>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (PtInRect(&list[i], POINT{0, 0})) return i;
  }
  return 0;
}

// Zero inside the rectangle. The right and bottom edges are exclusive, so one is added there: for
// a rectangle from 0 to 100, x = 99 is at distance 0 and x = 100 at distance 1. The square is
// enough for comparing.
long long distance_squared(const RECT& r, POINT p) {
  const long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  const long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// Picks the monitor with the largest overlap; on a tie the earlier one wins because the comparison
// is strict. The flags matter only when nothing overlaps.
HMONITOR monitor_for(const RECT& area, DWORD flags) {
  const std::vector<RECT> list = monitor_list();
  long long best_overlap = 0;
  std::size_t best = list.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    RECT common;
    if (!IntersectRect(&common, &list[i], &area)) continue;
    const long long overlap = static_cast<long long>(width_of(common)) * height_of(common);
    if (overlap > best_overlap) best_overlap = overlap, best = i;
  }
  if (best < list.size()) return monitor_handle(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return monitor_handle(primary_index(list));
  if (flags == MONITOR_DEFAULTTONEAREST) {
    // Nearness is measured from the centre of the area alone, and a tie again goes to the earlier
    // monitor.
    const POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (distance_squared(list[i], centre) < distance_squared(list[nearest], centre)) nearest = i;
    }
    return monitor_handle(nearest);
  }
  // MONITOR_DEFAULTTONULL and unknown flags end here.
  return nullptr;
}

// The bounds of all monitors. Its left and top are negative when a monitor lies left of or above
// the primary.
RECT virtual_screen() {
  const std::vector<RECT> list = monitor_list();
  RECT all = list.front();
  for (const RECT& r : list) UnionRect(&all, &all, &r);
  return all;
}

platform::message_box_hook g_message_box_hook = nullptr;
// Counted up and down by ShowCursor; the cursor may be seen while it is zero or more.
int g_cursor_count = 0;

}  // namespace

// ---- rectangles -------------------------------------------------------------------------------

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (r == nullptr) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT to, const RECT* from) {
  if (to == nullptr || from == nullptr) return FALSE;
  *to = *from;
  return TRUE;
}
// A null pointer and a rectangle with swapped edges count as empty too, which the intersection and
// union below depend on.
BOOL IsRectEmpty(const RECT* r) { return r == nullptr || r->right <= r->left || r->bottom <= r->top; }
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}
// Left and top edges belong to the rectangle, right and bottom do not, so two monitors side by
// side never both contain a point on their shared edge.
BOOL PtInRect(const RECT* r, POINT p) {
  return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}
// Negative amounts shrink the rectangle, and a large enough one leaves its edges swapped, which
// counts as empty.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // The result is built apart before it is stored, so out may be a or b, as several callers here
  // do. Rectangles that only touch, such as 0 to 10 and 10 to 20, give a width of 0 and so FALSE
  // with a zeroed out.
  const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
               std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty rectangle must not stretch the union: (5, 5, 5, 5) joined with (10, 10, 20, 20) is
  // just the second. Both tests come before out is written, as out may be one of the inputs.
  const bool a_empty = IsRectEmpty(a);
  const bool b_empty = IsRectEmpty(b);
  if (a_empty && b_empty) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (a_empty) {
    *out = *b;
  } else if (b_empty) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

// ---- the layer's side of window life --------------------------------------------------------------

namespace platform {

// The way the rest of the code reaches a window's state. Null means the handle is unknown or the
// window has been forgotten. The lock is released on return, so the pointer keeps the state alive
// but does not guard its fields.
std::shared_ptr<window_state> state_of(HWND window) {
  std::lock_guard guard(layer_lock());
  auto it = layer_table().find(window);
  return it == layer_table().end() ? nullptr : it->second;
}

// Lists direct children only, in the order of their handles and not a stacking order. It is a
// snapshot, so callers can send messages while going through it, but a child in it may be gone by
// then. A null window lists those without a parent.
std::vector<HWND> children_of(HWND window) {
  std::vector<HWND> out;
  std::lock_guard guard(layer_lock());
  for (const auto& [handle, s] : layer_table()) {
    if (s->parent == window) out.push_back(handle);
  }
  return out;
}

// Finds the nearest window, the given one included, that has a native window, and sums the
// positions on the way. A child at (5, 5) inside a child at (10, 20) of a native top-level window
// gets the offset (15, 25); a window with its own native window gets (0, 0). Answers null when the
// chain ends without one.
std::shared_ptr<window_state> native_ancestor(HWND window, POINT& offset) {
  offset = POINT{0, 0};
  for (auto s = state_of(window); s != nullptr; s = state_of(s->parent)) {
    if (s->peer != nullptr && s->peer->native() != 0) return s;
    if (s->parent == nullptr) return nullptr;
    offset.x += s->rect.left;
    offset.y += s->rect.top;
  }
  return nullptr;
}

// Takes ownership of the peer and destroys the one it replaces. When the window has no state, the
// new peer is destroyed on return.
void set_peer(HWND window, std::unique_ptr<window_peer> peer) {
  if (auto s = state_of(window)) s->peer = std::move(peer);
}

// Checks the parent and records the state, but makes no native window; that waits for
// window_layer_created or a later ShowWindow. On failure the last error is set and nothing is
// added to the table.
bool window_layer_create(HWND handle, HWND parent, const std::string& class_name, const std::string& text,
                         DWORD style, DWORD ex_style, int x, int y, int width, int height, HMENU menu) {
  if (parent != nullptr && state_of(parent) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if ((style & WS_CHILD) != 0 && parent == nullptr) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return false;
  }
  auto s = std::make_shared<window_state>();
  s->handle = handle;
  s->class_name = class_name;
  s->text = text;
  s->style = style;
  s->ex_style = ex_style;
  // The parent argument means two things: for WS_CHILD it is the window that contains this one,
  // and menu is then the child's id; otherwise it is only the owner, and rect stays in screen
  // coordinates.
  if ((style & WS_CHILD) != 0) {
    s->parent = parent;
    s->id = reinterpret_cast<LONG_PTR>(menu);
  } else {
    s->owner = parent;
  }
  // A default x decides y as well, and a default width decides the height, so the value passed
  // beside it is ignored.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = 640, height = 480;
  // Negative sizes become zero, so right and bottom are never less than left and top.
  s->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  std::lock_guard guard(layer_lock());
  layer_table()[handle] = std::move(s);
  return true;
}

// Only a window created with WS_VISIBLE is shown here, and it gets no WM_SHOWWINDOW from this
// path.
void window_layer_created(HWND handle) {
  auto s = state_of(handle);
  if (s != nullptr && (s->style & WS_VISIBLE) != 0) notify_shown(s);
}

void window_layer_forget(HWND handle) {
  std::shared_ptr<window_state> s;
  {
    std::lock_guard guard(layer_lock());
    auto it = layer_table().find(handle);
    if (it == layer_table().end()) return;
    s = it->second;
    layer_table().erase(it);
  }
  // The entry is already out of the table and the lock released, so GDI and the peer run without
  // it. The buffer goes before the peer because its pixels may be memory the peer lent.
  release_buffer(*s);
  s->peer.reset();
}

// Reads or replaces one of a window's words. False means the window or the index is not handled
// here, and previous is then not written. value is read only when set is true.
bool window_layer_long(HWND window, int index, LONG_PTR* value, bool set, LONG_PTR& previous) {
  auto s = state_of(window);
  if (s == nullptr) return false;
  LONG_PTR* field = nullptr;
  // The styles are narrower than LONG_PTR and the parent is a handle, so these three work on local
  // copies that are written back below. The id and the dialog words are changed in place.
  LONG_PTR style = static_cast<LONG_PTR>(s->style);
  LONG_PTR ex_style = static_cast<LONG_PTR>(s->ex_style);
  LONG_PTR parent = reinterpret_cast<LONG_PTR>(s->parent != nullptr ? s->parent : s->owner);
  switch (index) {
    case GWL_STYLE: field = &style; break;
    case GWL_EXSTYLE: field = &ex_style; break;
    case GWLP_ID: field = &s->id; break;
    case GWLP_HWNDPARENT: field = &parent; break;
    case DWLP_MSGRESULT: field = &s->dialog_words[0]; break;
    case DWLP_DLGPROC: field = &s->dialog_words[1]; break;
    case DWLP_USER: field = &s->dialog_words[2]; break;
    default: return false;
  }
  previous = *field;
  if (!set) return true;
  *field = *value;
  if (index == GWL_STYLE) {
    const bool was_visible = (s->style & WS_VISIBLE) != 0;
    s->style = static_cast<DWORD>(style);
    // The display hears of a style change only when WS_VISIBLE flips. This path neither sends
    // WM_SHOWWINDOW nor makes a native window; ShowWindow does both.
    if (was_visible != ((s->style & WS_VISIBLE) != 0) && s->peer != nullptr) s->peer->visibility_changed();
  }
  if (index == GWL_EXSTYLE) s->ex_style = static_cast<DWORD>(ex_style);
  // The new value is taken as the owner, and only for a window that has no parent.
  if (index == GWLP_HWNDPARENT && s->parent == nullptr) s->owner = reinterpret_cast<HWND>(parent);
  return true;
}

// Default handling for messages that need the window's state. True means result holds the answer;
// false leaves the message to the caller.
bool window_layer_default(HWND window, UINT message, WPARAM w_param, LPARAM l_param, LRESULT& result) {
  auto s = state_of(window);
  if (s == nullptr) return false;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint clears the invalid mark even though nothing is drawn. Without the pair, the
      // window would get another WM_PAINT on every pump.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      result = 0;
      return true;
    }
    case WM_SETTEXT:
      s->text = text_of_message(l_param);
      if (s->peer != nullptr) s->peer->text_changed();
      result = TRUE;
      return true;
    case WM_GETTEXT:
      result = copy_text_out(s->text, w_param, l_param);
      return true;
    case WM_GETTEXTLENGTH:
      // The length is in the caller's units: for "é" it is 2 bytes in the A form and 1 unit in the
      // W form. The terminating zero is not counted.
      result = message_is_ansi() ? static_cast<LRESULT>(s->text.size())
                                 : static_cast<LRESULT>(utf16_of_utf8(s->text).size());
      return true;
    case WM_CLOSE:
      DestroyWindow(window);
      result = 0;
      return true;
    case WM_ERASEBKGND:
      result = 0;
      return true;
    case WM_MOUSEWHEEL: {
      // A window with a vertical scroll bar scrolls a line a notch; any other hands the wheel
      // to its parent, as Windows does.
      if ((s->style & WS_VSCROLL) != 0) {
        // The high word is signed, so the cast to short comes first: 0xFF10 is -240, which makes
        // -2 notches and sends SB_LINEDOWN twice and then SB_ENDSCROLL. A delta smaller than one
        // notch divides to 0 and sends nothing.
        const int notches = static_cast<short>(HIWORD(w_param)) / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i) {
          SendMessageW(window, WM_VSCROLL, MAKEWPARAM(notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0), 0);
        }
        if (notches != 0) SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        result = 0;
      } else {
        result = s->parent != nullptr ? SendMessageW(s->parent, message, w_param, l_param) : 0;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- the display ------------------------------------------------------------------------------

display& the_display() {
  // Chosen once, on first use, so a later change of the environment variable has no effect.
  // Anything but "headless" tries X11 first, and the headless display steps in when X11 cannot be
  // made.
  static display* const chosen = [] {
    const char* wanted = std::getenv("ZELQ_DISPLAY");
    std::unique_ptr<display> d;
    if (wanted == nullptr || std::strcmp(wanted, "headless") != 0) d = make_x11_display();
    if (d == nullptr) d = make_headless_display();
    return d.release();  // lives as long as the process: windows may end during its exit
  }();
  return *chosen;
}

bool display_is_x11() { return the_display().is_x11(); }
int display_fd() { return the_display().fd(); }

// Turns the display's waiting events into window messages, then paints what became invalid.
// Answers the number of events taken, including those for windows that are gone.
int pump_display() {
  std::vector<display_event> events;
  the_display().pending(events);
  for (const display_event& e : events) {
    // Looked up for each event, because the handler of an earlier one may have destroyed this
    // window.
    auto s = state_of(e.window);
    if (s == nullptr) continue;
    switch (e.what) {
      case display_event::kind::key: {
        // lParam as Windows packs it: repeat count 1, the scan code, the extended flag; a release
        // has its previous-state and transition bits set.
        LPARAM data = 1 | (static_cast<LPARAM>(e.scan & 0xFF) << 16) | (e.extended ? LPARAM{1} << 24 : 0);
        // 3 shifted by 30 sets bits 30 and 31, the previous-state and transition bits.
        if (e.up) data |= LPARAM{3} << 30;
        // The thread's keyboard hooks see the key first, and may keep it from the window.
        if (keyboard_hooks_take(e.window, e.code, data)) break;
        SendMessageW(e.window, e.up ? WM_KEYUP : WM_KEYDOWN, e.code, data);
        // The character the press types follows it, as TranslateMessage would post it.
        if (!e.up && e.character != 0 && state_of(e.window) != nullptr) {
          const UINT message = e.dead ? WM_DEADCHAR : WM_CHAR;
          if (e.character < 0x10000) {
            SendMessageW(e.window, message, e.character, data);
          } else {
            // Characters above U+FFFF go as two messages, one for each surrogate. For U+1F600, c
            // is 0xF600, so c >> 10 is 0x3D and gives 0xD83D, and the low ten bits are 0x200 and
            // give 0xDE00.
            const char32_t c = e.character - 0x10000;
            SendMessageW(e.window, message, 0xD800 + (c >> 10), data);
            SendMessageW(e.window, message, 0xDC00 + (c & 0x3FF), data);
          }
        }
        break;
      }
      case display_event::kind::button: {
        // Button 3 is the right one and 2 the middle; any other code counts as the left.
        const UINT message = e.code == 3 ? WM_RBUTTONDOWN : e.code == 2 ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
        SendMessageW(e.window, message, 0, MAKELPARAM(e.x, e.y));
        break;
      }
      case display_event::kind::motion:
        SendMessageW(e.window, WM_MOUSEMOVE, 0, MAKELPARAM(e.x, e.y));
        break;
      case display_event::kind::expose: {
        const RECT r{e.x, e.y, e.x + e.width, e.y + e.height};
        InvalidateRect(e.window, &r, FALSE);
        // A child drawing into its parent's native window is exposed with it.
        for (HWND child : children_of(e.window)) InvalidateRect(child, nullptr, FALSE);
        break;
      }
      case display_event::kind::configure:
        // An event that reports the size the window already has does nothing, so no WM_SIZE is
        // repeated. The rectangle is changed before the message, so a handler that calls
        // GetClientRect sees the new size. The position is left alone.
        if (width_of(s->rect) != e.width || height_of(s->rect) != e.height) {
          s->rect.right = s->rect.left + e.width;
          s->rect.bottom = s->rect.top + e.height;
          SendMessageW(e.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.width, e.height));
          InvalidateRect(e.window, nullptr, FALSE);
        }
        break;
      case display_event::kind::destroyed:
        // As on Windows when a window goes: its children go with it (a preview with its host).
        if (owned_here(e.window)) DestroyWindow(e.window);
        break;
    }
  }
  // Painting waits until the whole batch is handled, so several exposes and resizes of one window
  // end in a single WM_PAINT.
  paint_invalid_windows();
  return static_cast<int>(events.size());
}

// Blocks until there is a message, a display event or a due timer, or until timeout_ms has passed;
// a negative timeout waits without limit. True means there is something to do.
bool wait_for_work(int timeout_ms) {
  // The wake counter is emptied before the queue is checked. The other way round, a message posted
  // between the two steps could have its wake-up swallowed and the thread would sleep on it.
  const int wake = queue_wake_fd();
  if (wake >= 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake, &count, sizeof count);
  }
  if (queue_has_messages()) return true;
  // Zero means a timer is due now, and a negative value sets no limit on the wait.
  const int timer = queue_next_timer_ms();
  if (timer == 0) return true;
  int limit = timeout_ms;
  // The shorter of the two waits wins: a timeout of 100 with a timer in 30 waits 30, and so does
  // an endless timeout of -1.
  if (timer > 0 && (limit < 0 || timer < limit)) limit = timer;
  // Presents wait in the connection's buffer until the thread has nothing else to do.
  the_display().flush();
  pollfd fds[2] = {{wake, POLLIN, 0}, {the_display().fd(), POLLIN, 0}};
  // The display's descriptor is left out when it has none. poll skips a negative descriptor, so
  // wake needs no such test.
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  for (;;) {
    const int ready = ::poll(fds, count, limit);
    // A signal restarts the wait with the full limit again.
    if (ready < 0 && errno == EINTR) continue;
    // Running out of time counts as work only when the limit was the timer's, because that timer
    // is then due.
    return ready > 0 || (timer >= 0 && limit == timer);
  }
}

// Wraps an existing native window in a handle. The window is created first, hidden and 1 by 1,
// because adopt needs a handle to report events for; its real rectangle is filled in afterwards.
HWND window_of_native(unsigned long native_id) {
  native_class();
  HWND window = CreateWindowExW(0, u"#native", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  auto s = state_of(window);
  RECT rect{};
  auto peer = the_display().adopt(window, native_id, rect);
  if (peer == nullptr) {
    // The error is set after DestroyWindow, so nothing done there can replace it.
    DestroyWindow(window);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Marks the window so that ensure_native does not make a second native window for it. Visibility
  // is set straight in the style, without WM_SHOWWINDOW.
  s->foreign = true;
  s->rect = rect;
  s->style |= WS_VISIBLE;
  s->peer = std::move(peer);
  return window;
}

unsigned long native_root_window() { return the_display().root_window(); }

// Answers 0 for an unknown window and for one without its own peer; it does not look for the
// ancestor a child draws into.
unsigned long native_of_window(HWND window) {
  auto s = state_of(window);
  return s != nullptr && s->peer != nullptr ? s->peer->native() : 0;
}

// Answers the hook that was set before, so a caller can put it back.
message_box_hook set_message_box_hook(message_box_hook hook) { return std::exchange(g_message_box_hook, hook); }

message_box_hook current_message_box_hook() { return g_message_box_hook; }

}  // namespace platform

// ---- geometry and showing ---------------------------------------------------------------------

BOOL GetClientRect(HWND window, LPRECT out) {
  auto s = platform::state_of(window);
  if (s == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *out = client_of(*s);
  return TRUE;
}

// Adds the position of the window and each of its ancestors. A child's rect is relative to its
// parent and a top-level one to the screen, so the sum is a screen position. The point is changed
// in place.
BOOL ClientToScreen(HWND window, LPPOINT point) {
  if (point == nullptr) return FALSE;
  auto s = platform::state_of(window);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (; s != nullptr; s = platform::state_of(s->parent)) {
    point->x += s->rect.left;
    point->y += s->rect.top;
    if (s->parent == nullptr) break;
  }
  return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
  if (point == nullptr) return FALSE;
  // Finds where the client's origin is on the screen and subtracts it, the reverse of
  // ClientToScreen.
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT out) {
  auto s = platform::state_of(window);
  if (s == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A child's rect is relative to its parent, so the origin goes through ClientToScreen and only
  // the size is taken from rect.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  *out = RECT{origin.x, origin.y, origin.x + width_of(s->rect), origin.y + height_of(s->rect)};
  return TRUE;
}

// A null window stands for the screen, with origin (0, 0). With from at (100, 50) and to at (30,
// 20) each point moves by (70, 30), and the answer packs these as 0x001E0046, the y part in the
// high word.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT a{0, 0};
  POINT b{0, 0};
  if ((from != nullptr && !ClientToScreen(from, &a)) || (to != nullptr && !ClientToScreen(to, &b))) return 0;
  const LONG dx = a.x - b.x;
  const LONG dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // A shift of (0, 0) also answers 0, so the last error is cleared to let a caller tell it from a
  // failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<int>(static_cast<WORD>(dx) | (static_cast<DWORD>(static_cast<WORD>(dy)) << 16));
}

// Moves, resizes, shows or hides, as flags say. The second argument, the place in the stacking
// order, is not used.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  auto s = platform::state_of(window);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT r = s->rect;
  // The move comes first because the new right and bottom are counted from the moved left and top.
  if ((flags & SWP_NOMOVE) == 0) OffsetRect(&r, x - r.left, y - r.top);
  if ((flags & SWP_NOSIZE) == 0) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  const bool resized = width_of(r) != width_of(s->rect) || height_of(r) != height_of(s->rect);
  const bool moved = r.left != s->rect.left || r.top != s->rect.top;
  // Stored before the peer is told and the messages are sent, so that handlers asking for the
  // geometry get the new one.
  s->rect = r;
  if (moved || resized) {
    if (s->peer != nullptr) s->peer->geometry_changed();
    if (moved) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (resized) SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width_of(r), height_of(r)));
    if ((flags & SWP_NOREDRAW) == 0) InvalidateRect(window, nullptr, TRUE);
  }
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(window, SW_SHOW);
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(window, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

// Any command but SW_HIDE counts as showing. When the visibility does not change, no message is
// sent. The answer is whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND window, int command) {
  auto s = platform::state_of(window);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool was = (s->style & WS_VISIBLE) != 0;
  const bool now = command != SW_HIDE;
  if (was == now) return was ? TRUE : FALSE;
  // The style changes before WM_SHOWWINDOW goes out, so the handler already finds the new state.
  // Only this window's bit changes; children keep theirs and are judged through shown.
  s->style = now ? (s->style | WS_VISIBLE) : (s->style & ~WS_VISIBLE);
  SendMessageW(window, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
  if (now) {
    notify_shown(s);
  } else if (s->peer != nullptr) {
    s->peer->visibility_changed();
  }
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  auto s = platform::state_of(window);
  return s != nullptr && shown(s) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  auto s = platform::state_of(window);
  if (s == nullptr) return FALSE;
  const bool was_disabled = (s->style & WS_DISABLED) != 0;
  s->style = enable ? (s->style & ~WS_DISABLED) : (s->style | WS_DISABLED);
  // Equal values here mean a real change: a disabled window being enabled, or an enabled one being
  // disabled. Only then is the peer told.
  if (was_disabled == (enable != 0) && s->peer != nullptr) s->peer->enabled_changed();
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  auto s = platform::state_of(window);
  return s != nullptr && (s->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
  auto s = platform::state_of(window);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The owner is answered for a window that has no parent.
  return s->parent != nullptr ? s->parent : s->owner;
}

// There is no desktop window. Null also fits MapWindowPoints, which reads it as the screen.
HWND GetDesktopWindow() { return nullptr; }

namespace {
HWND g_focus = nullptr;
HWND g_foreground = nullptr;
}  // namespace

// The stored handle may outlive its window, so it is checked on each call.
HWND GetForegroundWindow() { return g_foreground != nullptr && IsWindow(g_foreground) ? g_foreground : nullptr; }
BOOL SetForegroundWindow(HWND window) {
  if (platform::state_of(window) == nullptr) return FALSE;
  g_foreground = window;
  return TRUE;
}
HWND SetFocus(HWND window) {
  const HWND previous = g_focus;
  // Checked before g_focus is touched, so an unknown handle leaves the focus where it was. A null
  // window is accepted and clears it.
  if (window != nullptr && platform::state_of(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Set before WM_SETFOCUS is sent, so GetFocus inside the handler answers the new window. wParam
  // carries the window that had the focus.
  g_focus = window;
  if (window != nullptr) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}
HWND GetFocus() { return g_focus != nullptr && platform::state_of(g_focus) != nullptr ? g_focus : nullptr; }

// ---- text -------------------------------------------------------------------------------------

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (platform::state_of(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text goes through the window's procedure as WM_SETTEXT, so a window can handle it itself;
  // window_layer_default stores it otherwise. A null text is sent as an empty one.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0 ? TRUE
                                                                                                          : FALSE;
}
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  if (platform::state_of(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0 ? TRUE
                                                                                                           : FALSE;
}
int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Ended first, so the buffer holds an empty string even when the window's procedure writes
  // nothing.
  buffer[0] = 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLengthA(HWND window) { return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)); }
int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

// ---- painting ---------------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
  auto s = platform::state_of(window);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  invalidate(*s, rect);
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  auto s = platform::state_of(window);
  if (s == nullptr) return FALSE;
  // A partial validation keeps the rest invalid as one rectangle: the bounds that remain.
  if (rect == nullptr || (rect->left <= s->invalid_rect.left && rect->top <= s->invalid_rect.top &&
                          rect->right >= s->invalid_rect.right && rect->bottom >= s->invalid_rect.bottom)) {
    s->invalid = false;
  }
  return TRUE;
}

// Only reports the invalid rectangle; it stays invalid until a paint or a validation.
BOOL GetUpdateRect(HWND window, LPRECT out, BOOL) {
  auto s = platform::state_of(window);
  if (s == nullptr || !s->invalid) {
    if (out != nullptr) *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (out != nullptr) *out = s->invalid_rect;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  auto s = platform::state_of(window);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Sends WM_PAINT at once instead of waiting for the next pump, and only if something is invalid.
  if (s->invalid) SendMessageW(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
  auto s = platform::state_of(window);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if ((flags & RDW_INVALIDATE) != 0) invalidate(*s, rect);
  if ((flags & RDW_VALIDATE) != 0) ValidateRect(window, rect);
  if ((flags & RDW_ALLCHILDREN) != 0) {
    // The children are only marked here. RDW_UPDATENOW is taken out so that no child paints before
    // its parent, which is painted first below.
    for (HWND child : platform::children_of(window)) RedrawWindow(child, nullptr, nullptr, flags & ~RDW_UPDATENOW);
  }
  if ((flags & RDW_UPDATENOW) != 0) {
    UpdateWindow(window);
    if ((flags & RDW_ALLCHILDREN) != 0) {
      for (HWND child : platform::children_of(window)) UpdateWindow(child);
    }
  }
  return TRUE;
}

// Hands out the window's own buffer DC, limited to what needs drawing. Nothing reaches the display
// until EndPaint. On failure it answers null and hdc stays null, so EndPaint then answers FALSE.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  auto s = platform::state_of(window);
  if (s == nullptr || paint == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  *paint = PAINTSTRUCT{};
  RECT client = client_of(*s);
  // A paint sent while nothing is invalid draws the whole client area. The intersection after it
  // is needed because the window may have shrunk since it was invalidated.
  paint->rcPaint = s->invalid ? s->invalid_rect : client;
  IntersectRect(&paint->rcPaint, &paint->rcPaint, &client);
  // Cleared before the drawing, so that an invalidation made while painting is kept and brings
  // another WM_PAINT.
  s->invalid = false;
  if (!ensure_buffer(*s)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The display may still be reading an earlier present of these pixels.
  if (s->paint_lent != nullptr && s->peer != nullptr) s->peer->before_paint(paint->rcPaint);
  paint->hdc = s->paint_dc;
  return s->paint_dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  auto s = platform::state_of(window);
  // Accepts only the DC the window currently paints with; one from a buffer that has since been
  // replaced is refused.
  if (s == nullptr || paint == nullptr || paint->hdc == nullptr || paint->hdc != s->paint_dc) return FALSE;
  POINT offset{};
  auto native = platform::native_ancestor(window, offset);
  // Without a native window the drawing simply stays in the buffer, which is not an error.
  if (native == nullptr || native->peer == nullptr) return TRUE;
  // The painted rectangle, in the native window's coordinates and clipped to it.
  RECT target = paint->rcPaint;
  OffsetRect(&target, offset.x, offset.y);
  const RECT bounds = client_of(*native);
  if (!IntersectRect(&target, &target, &bounds)) return TRUE;
  // Back to the window's own coordinates after clipping. A child at (-5, 0) painting (0, 0, 50,
  // 30) has the target (-5, 0, 45, 30), clipped to (0, 0, 45, 30), so reading starts at source_x =
  // 5.
  const int source_x = target.left - offset.x;
  const int source_y = target.top - offset.y;
  // Keeps the copy inside the buffer, whose size may differ from the rectangle handed back in
  // paint.
  if (source_x < 0 || source_y < 0 || source_x + width_of(target) > s->paint_width ||
      source_y + height_of(target) > s->paint_height) {
    return TRUE;
  }
  // The stride is in bytes, while the pointer beside it advances in 32-bit pixels.
  const int stride = s->paint_width * 4;
  native->peer->present(target, s->paint_bits + static_cast<std::size_t>(source_y) * s->paint_width + source_x,
                        stride);
  return TRUE;
}

// ---- scroll bars ------------------------------------------------------------------------------

namespace {
// Only the window's own two bars exist here; any other number gives null, which the callers treat
// as failure.
platform::scroll_bar* bar_of(window_state& s, int bar) {
  return bar == SB_VERT ? &s.vertical : bar == SB_HORZ ? &s.horizontal : nullptr;
}
// The last position is the one where the final page just fits: with 0 to 99 and a page of 10 it is
// 90, showing 90 to 99. A page of 0 allows the full range. The max with b.min keeps the bounds in
// order for clamp.
int clamp_position(const platform::scroll_bar& b, int pos) {
  const int page = static_cast<int>(b.page);
  const int top = std::max(b.min, b.max - (page > 0 ? page - 1 : 0));
  return std::clamp(pos, b.min, top);
}
}  // namespace

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL) {
  auto s = platform::state_of(window);
  platform::scroll_bar* b = s != nullptr ? bar_of(*s, bar) : nullptr;
  if (b == nullptr || info == nullptr) return 0;
  // Range, page and position are handled in this order because each limits the next: the page is
  // cut to the range, and the position to both. With 0 to 99, a page of 500 becomes 100.
  if ((info->fMask & SIF_RANGE) != 0) {
    b->min = info->nMin;
    b->max = std::max(info->nMin, info->nMax);
  }
  if ((info->fMask & SIF_PAGE) != 0) {
    b->page = std::min<unsigned>(info->nPage, static_cast<unsigned>(b->max - b->min + 1));
  }
  if ((info->fMask & SIF_POS) != 0) b->pos = info->nPos;
  // Done even without SIF_POS, so that a smaller range or a larger page pulls the old position
  // back. The answer is the position after this limit, not the one asked for.
  b->pos = clamp_position(*b, b->pos);
  if (s->peer != nullptr) s->peer->scroll_changed();
  return b->pos;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
  auto s = platform::state_of(window);
  platform::scroll_bar* b = s != nullptr ? bar_of(*s, bar) : nullptr;
  if (b == nullptr || info == nullptr) return FALSE;
  // Fills only the fields the mask names; the others keep what the caller had in them.
  if ((info->fMask & SIF_RANGE) != 0) info->nMin = b->min, info->nMax = b->max;
  if ((info->fMask & SIF_PAGE) != 0) info->nPage = b->page;
  if ((info->fMask & SIF_POS) != 0) info->nPos = b->pos;
  if ((info->fMask & SIF_TRACKPOS) != 0) info->nTrackPos = b->track;
  return TRUE;
}

int GetScrollPos(HWND window, int bar) {
  auto s = platform::state_of(window);
  platform::scroll_bar* b = s != nullptr ? bar_of(*s, bar) : nullptr;
  return b != nullptr ? b->pos : 0;
}

// Moves the children and repaints the whole window instead of shifting pixels; the two rectangles
// are not used. The children's rects change directly, so they get no WM_MOVE.
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT*, const RECT*) {
  if (platform::state_of(window) == nullptr) return FALSE;
  for (HWND child : platform::children_of(window)) {
    auto c = platform::state_of(child);
    if (c == nullptr) continue;
    OffsetRect(&c->rect, dx, dy);
    if (c->peer != nullptr) c->peer->geometry_changed();
  }
  InvalidateRect(window, nullptr, TRUE);
  return TRUE;
}

int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN, LPRECT updated, UINT) {
  // The whole client area is reported as updated, because ScrollWindow invalidates all of it.
  if (updated != nullptr) GetClientRect(window, updated);
  return ScrollWindow(window, dx, dy, scroll, clip) ? 2 /* SIMPLEREGION */ : 0;
}

// ---- monitors ---------------------------------------------------------------------------------

BOOL EnumDisplayMonitors(HDC, const RECT* clip, MONITORENUMPROC callback, LPARAM data) {
  if (callback == nullptr) return FALSE;
  const std::vector<RECT> list = monitor_list();
  for (std::size_t i = 0; i < list.size(); ++i) {
    RECT r = list[i];
    // The callback gets the part of the monitor inside clip, and monitors wholly outside are
    // skipped. Handles still follow the full list, so they fit GetMonitorInfoW.
    if (clip != nullptr && !IntersectRect(&r, &r, clip)) continue;
    if (!callback(monitor_handle(i), nullptr, &r, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  // The caller must fill in cbSize. A larger structure is accepted, but only the MONITORINFO
  // fields are written.
  if (info == nullptr || info->cbSize < sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<RECT> list = monitor_list();
  const auto index = reinterpret_cast<std::uintptr_t>(monitor);
  if (index == 0 || index > list.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = list[index - 1];
  // No space is set aside for panels: the work area is the whole monitor.
  info->rcWork = list[index - 1];
  info->dwFlags = index - 1 == primary_index(list) ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) { return GetMonitorInfoW(monitor, info); }

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  // The point becomes a 1 by 1 rectangle so that it can go through the overlap test.
  return monitor_for(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (rect == nullptr) return nullptr;
  RECT r = *rect;
  // An empty rectangle overlaps nothing, so it is replaced by the single pixel at its corner.
  if (IsRectEmpty(&r)) r = RECT{r.left, r.top, r.left + 1, r.top + 1};
  return monitor_for(r, flags);
}
HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  RECT r{};
  // For an unknown window r is still zero, so the pixel at the origin is looked up, which lies on
  // the primary monitor when one holds it.
  if (!GetWindowRect(window, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromRect(&r, flags);
  return MonitorFromRect(&r, flags);
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      const std::vector<RECT> list = monitor_list();
      // The size is that of the primary monitor alone; the virtual-screen values below span all of
      // them.
      const RECT& primary = list[primary_index(list)];
      return index == SM_CXSCREEN ? width_of(primary) : height_of(primary);
    }
    case SM_XVIRTUALSCREEN: return virtual_screen().left;
    case SM_YVIRTUALSCREEN: return virtual_screen().top;
    case SM_CXVIRTUALSCREEN: return width_of(virtual_screen());
    case SM_CYVIRTUALSCREEN: return height_of(virtual_screen());
    case SM_CMONITORS: return static_cast<int>(monitor_list().size());
    default: return 0;
  }
}

// ---- cursor and input ---------------------------------------------------------------------------

namespace {
HCURSOR g_cursor = nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = g_cursor;
  g_cursor = cursor;
  // The cursor is seen only when one is set and ShowCursor's count is not negative.
  platform::the_display().show_cursor(cursor != nullptr && g_cursor_count >= 0);
  return previous;
}

// Calls add up: after two hides it takes two shows before the cursor may be seen again. The answer
// is the new count.
int ShowCursor(BOOL show) {
  g_cursor_count += show ? 1 : -1;
  platform::the_display().show_cursor(g_cursor_count >= 0);
  return g_cursor_count;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  return platform::the_display().cursor_position(*point) ? TRUE : FALSE;
}

BOOL BlockInput(BOOL block) {
  // The display answers 0 for success or an error code, which is passed on as the last error.
  const DWORD error = platform::the_display().grab_input(block != 0);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
