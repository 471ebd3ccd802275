// The headless display: monitors from ZELQ_HEADLESS_MONITORS, every native window an in-memory
// frame that presents copy into, input queued by tests. Runs the same window code as X11 does.
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/user/display.h"

namespace platform {
namespace {

// The pixels behind one native id. The id table and each peer over that id share ownership, so a
// window made here and a second one that adopts its id draw into the same frame. Its lock is never
// taken while the state lock is held.
struct frame_store {
  std::mutex lock;
  frame content;
};

struct headless_state {
  std::mutex lock;
  // Entries are not erased when a peer goes, so an id keeps its last frame and can still be
  // adopted.
  std::map<unsigned long, std::shared_ptr<frame_store>> natives;
  std::deque<display_event> input;
  // Incremented before use: the first id handed out is 0x200001.
  unsigned long next_native = 0x200000;
  bool cursor_shown = true;
};

headless_state& state() {
  // Allocated once and never deleted, so windows that go during process exit still find the lock
  // and the tables.
  static auto* s = new headless_state;
  return *s;
}

class headless_peer final : public window_peer {
 public:
  headless_peer(HWND window, unsigned long id, std::shared_ptr<frame_store> store)
      : window_(window), id_(id), store_(std::move(store)) {
    geometry_changed();
  }
  // Takes the size from the layer's window state; the position is ignored. A window without state
  // gets a frame of 0 by 0.
  void geometry_changed() override {
    RECT r{};
    auto s = state_of(window_);
    if (s != nullptr) r = s->rect;
    resize(r.right - r.left, r.bottom - r.top);
  }
  void resize(int w, int h) {
    std::lock_guard guard(store_->lock);
    frame& f = store_->content;
    // A mere move keeps the pixels; any change of size drops them and starts again from opaque
    // black.
    if (f.width == w && f.height == h) return;
    f.width = std::max(0, w);
    f.height = std::max(0, h);
    f.pixels.assign(static_cast<std::size_t>(f.width) * f.height, 0xFF000000u);
  }
  // pixels points at the top left corner of r, not of the window. The rectangle is clipped to the
  // frame, and one that falls wholly outside copies nothing but still counts as a present.
  void present(const RECT& r, const std::uint32_t* pixels, int stride_bytes) override {
    std::lock_guard guard(store_->lock);
    frame& f = store_->content;
    const int left = std::max<LONG>(0, r.left);
    const int top = std::max<LONG>(0, r.top);
    const int right = std::min<LONG>(f.width, r.right);
    const int bottom = std::min<LONG>(f.height, r.bottom);
    const int stride = stride_bytes / 4;
    for (int y = top; y < bottom; ++y) {
      // Clipping on the left or top skips source pixels too: with r.left = -10, left is 0 and each
      // row is read from its 10th pixel on.
      const std::uint32_t* from = pixels + static_cast<std::size_t>(y - r.top) * stride + (left - r.left);
      std::uint32_t* to = f.pixels.data() + static_cast<std::size_t>(y) * f.width + left;
      // The screen shows no transparency: what reaches it is opaque.
      for (int x = 0; x < right - left; ++x) to[x] = from[x] | 0xFF000000u;
    }
    ++f.presents;
  }
  unsigned long native() const override { return id_; }
  frame copy() {
    std::lock_guard guard(store_->lock);
    return store_->content;
  }

 private:
  HWND window_;
  unsigned long id_;
  std::shared_ptr<frame_store> store_;
};

// "WxH+X+Y" items separated by commas; offsets may be negative ("1920x1080-1920+0").
std::vector<RECT> parse_monitors(const char* text) {
  std::vector<RECT> out;
  const std::string all = text;
  std::size_t start = 0;
  // The last item ends at the text's size, which puts start one past it and ends the loop. Empty
  // text gives one empty item, which is rejected.
  while (start <= all.size()) {
    const std::size_t end = std::min(all.find(',', start), all.size());
    const std::string item = all.substr(start, end - start);
    long w = 0, h = 0, x = 0, y = 0;
    char* p = const_cast<char*>(item.c_str());
    w = std::strtol(p, &p, 10);
    bool ok = *p == 'x';
    if (ok) h = std::strtol(p + 1, &p, 10);
    ok = ok && (*p == '+' || *p == '-');
    // The sign is left for strtol to read: "1920x1080-1920+0" gives x = -1920, y = 0 and the
    // rectangle -1920, 0, 0, 1080.
    if (ok) x = std::strtol(p, &p, 10);
    ok = ok && (*p == '+' || *p == '-');
    if (ok) y = std::strtol(p, &p, 10);
    // An item with trailing characters or a size outside 1 to 65535 is skipped; the others still
    // count.
    ok = ok && *p == 0 && w > 0 && h > 0 && w <= 65535 && h <= 65535;
    if (ok) out.push_back(RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w),
                               static_cast<LONG>(y + h)});
    start = end + 1;
  }
  return out;
}

class headless_display final : public display {
 public:
  bool is_x11() const override { return false; }
  std::vector<RECT> monitors() override {
    // Read anew at each call, so a changed variable shows at the next one. With no usable item
    // there is a single 1920x1080 monitor.
    const char* text = std::getenv("ZELQ_HEADLESS_MONITORS");
    std::vector<RECT> list = text != nullptr ? parse_monitors(text) : std::vector<RECT>();
    if (list.empty()) list.push_back(RECT{0, 0, 1920, 1080});
    return list;
  }
  // The rectangle passed in is not used: the peer's constructor sizes the frame from the window's
  // state.
  std::unique_ptr<window_peer> make_window(HWND window, const RECT&, bool) override {
    auto store = std::make_shared<frame_store>();
    unsigned long id;
    {
      std::lock_guard guard(state().lock);
      id = ++state().next_native;
      state().natives[id] = store;
    }
    return std::make_unique<headless_peer>(window, id, std::move(store));
  }
  std::unique_ptr<window_peer> adopt(HWND window, unsigned long native, RECT& rect) override {
    std::shared_ptr<frame_store> store;
    {
      std::lock_guard guard(state().lock);
      auto it = state().natives.find(native);
      if (it == state().natives.end()) return nullptr;
      store = it->second;
    }
    {
      std::lock_guard guard(store->lock);
      rect = RECT{0, 0, store->content.width, store->content.height};
    }
    auto s = state_of(window);
    // Must come before the peer is made: its constructor resizes the shared frame to the window's
    // rectangle, and a different size there would wipe the pixels being adopted.
    if (s != nullptr) s->rect = rect;
    return std::make_unique<headless_peer>(window, native, std::move(store));
  }
  unsigned long root_window() override {
    // Made once per process from the monitors of that moment. Monitors at 0 and at -1920, each
    // 1920x1080, give a frame of 3840x1080.
    static const unsigned long root = [this] {
      RECT all = monitors().front();
      for (const RECT& r : monitors()) UnionRect(&all, &all, &r);
      return headless_native_window(all.right - all.left, all.bottom - all.top);
    }();
    return root;
  }
  // There is no descriptor to wait on; headless_input wakes the owner thread with a message
  // instead.
  int fd() const override { return -1; }
  void pending(std::vector<display_event>& out) override {
    std::lock_guard guard(state().lock);
    // Copied and cleared under one lock, so an event queued meanwhile is neither lost nor
    // delivered twice.
    out.insert(out.end(), state().input.begin(), state().input.end());
    state().input.clear();
  }
  void show_cursor(bool show) override {
    std::lock_guard guard(state().lock);
    state().cursor_shown = show;
  }
  bool cursor_position(POINT& p) override {
    p = POINT{0, 0};
    return true;
  }
  DWORD grab_input(bool) override { return ERROR_NOT_SUPPORTED; }
};

}  // namespace

std::unique_ptr<display> make_headless_display() { return std::make_unique<headless_display>(); }

// Answers a copy of the whole native window's frame, even for a child window. It is empty when
// there is no native ancestor or its peer is not a headless one.
frame headless_frame(HWND window) {
  POINT offset{};
  auto native = native_ancestor(window, offset);
  if (native == nullptr) return {};
  auto* peer = dynamic_cast<headless_peer*>(native->peer.get());
  return peer != nullptr ? peer->copy() : frame{};
}

// Makes a native window with no layer window or peer behind it; its id can be given to adopt.
// Negative sizes become 0.
unsigned long headless_native_window(int width, int height) {
  auto store = std::make_shared<frame_store>();
  store->content.width = std::max(0, width);
  store->content.height = std::max(0, height);
  store->content.pixels.assign(static_cast<std::size_t>(store->content.width) * store->content.height, 0xFF000000u);
  std::lock_guard guard(state().lock);
  const unsigned long id = ++state().next_native;
  state().natives[id] = std::move(store);
  return id;
}

void headless_input(HWND window, input_kind kind, int x, int y, unsigned code) {
  display_event e{display_event::kind::key};
  // A kind that is neither key nor button becomes motion. A key arrives as a press without scan
  // code or character, as those fields keep their defaults.
  e.what = kind == input_kind::key      ? display_event::kind::key
           : kind == input_kind::button ? display_event::kind::button
                                        : display_event::kind::motion;
  e.window = window;
  e.x = x;
  e.y = y;
  e.code = code;
  {
    std::lock_guard guard(state().lock);
    state().input.push_back(e);
  }
  // Wakes the owner thread if it waits for work.
  const DWORD owner = GetWindowThreadProcessId(window, nullptr);
  // Posted after the event is queued and the lock released, so the woken thread finds it. Without
  // an owner thread the event just stays queued.
  if (owner != 0) PostThreadMessageW(owner, WM_NULL, 0, 0);
}

bool headless_cursor_shown() {
  std::lock_guard guard(state().lock);
  return state().cursor_shown;
}

bool write_png(const frame& f, const char* path) {
  if (f.width <= 0 || f.height <= 0 || path == nullptr) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, f.width, f.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  // Cairo needs a flush before its memory is written directly and a mark_dirty afterwards, or it
  // may use stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < f.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    // Rows are placed by cairo's stride, which may exceed the width. ARGB32 holds premultiplied
    // colour, and with alpha forced to 0xFF that equals the plain colour.
    for (int x = 0; x < f.width; ++x) row[x] = f.pixels[static_cast<std::size_t>(y) * f.width + x] | 0xFF000000u;
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace platform
