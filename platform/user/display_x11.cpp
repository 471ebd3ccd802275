// The X11 display: one Xlib connection, monitors from XRandR, windows presented with XShmPutImage
// (XPutImage where MIT-SHM cannot be attached), input and exposure read from the connection.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/user/display.h"
#include "platform/user/x11_keys.h"
#include "platform/user/x_errors.h"

namespace platform {
namespace {

class x11_display;

// The pixels a window is presented from: a shared-memory segment the server reads, or plain
// memory sent with each request where MIT-SHM cannot be attached. A paint buffer may stand over
// them, so they go only when neither the peer nor the buffer holds them any more.
struct x11_image {
  explicit x11_image(x11_display& d) : display(d) {}
  ~x11_image();
  x11_display& display;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool attached = false;
  std::vector<std::uint32_t> plain;
};

class x11_peer final : public window_peer {
 public:
  x11_peer(x11_display& d, HWND window, Window native, bool owned, bool full_screen)
      : display_(d), window_(window), native_(native), owned_(owned), full_screen_(full_screen) {}
  ~x11_peer() override;
  void visibility_changed() override;
  void geometry_changed() override;
  void text_changed() override;
  void present(const RECT& r, const std::uint32_t* pixels, int stride_bytes) override;
  std::shared_ptr<void> lend_pixels(int width, int height, std::uint32_t*& pixels) override;
  void before_paint(const RECT& r) override;
  unsigned long native() const override { return native_; }
  bool full_screen() const { return full_screen_; }
  HWND window() const { return window_; }
  // The server has read the segment for every put up to this request serial.
  void retire_puts(unsigned long serial);
  // Asks the server to confirm the puts made since the last request for it: one confirmation
  // stands for all of them, as the server handles requests in order.
  void confirm_puts();
  // The native window is gone: no request names it any more.
  void lost() {
    gone_ = true;
    in_flight_.clear();
    unconfirmed_ = false;
  }

 private:
  void release_image();
  bool make_image(int width, int height);
  bool ensure_image(int width, int height);
  // Waits only when the server may still be reading the segment where r is to be written.
  void settle_segment(Display* d, const RECT& r);

  x11_display& display_;
  HWND window_;
  Window native_;
  bool owned_;
  bool full_screen_;
  std::shared_ptr<x11_image> image_;
  // Puts of the segment the server has not confirmed yet: their request serial and rectangle.
  struct put_in_flight {
    unsigned long serial;
    RECT rect;
  };
  std::vector<put_in_flight> in_flight_;
  // Puts have been made that no confirmation was asked for yet.
  bool unconfirmed_ = false;
  bool gone_ = false;
};

class x11_display final : public display {
 public:
  explicit x11_display(Display* d) : d_(d) {
    screen_ = DefaultScreen(d_);
    root_ = RootWindow(d_, screen_);
    visual_ = DefaultVisual(d_, screen_);
    depth_ = DefaultDepth(d_, screen_);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    shm_ = XShmQueryVersion(d_, &major, &minor, &pixmaps) == True;
    if (shm_) shm_completion_ = XShmGetEventBase(d_) + ShmCompletion;
    delete_atom_ = XInternAtom(d_, "WM_DELETE_WINDOW", False);
    gc_ = XCreateGC(d_, root_, 0, nullptr);
    // A cursor of one transparent pixel stands for no cursor.
    char none = 0;
    Pixmap blank = XCreateBitmapFromData(d_, root_, &none, 1, 1);
    XColor black{};
    blank_cursor_ = XCreatePixmapCursor(d_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(d_, blank);
  }
  // The connection stays open to the process's end: windows may go during its exit.

  bool is_x11() const override { return true; }
  Display* connection() const { return d_; }
  Visual* visual() const { return visual_; }
  int depth() const { return depth_; }
  GC gc() const { return gc_; }
  bool shm() const { return shm_; }
  int shm_completion() const { return shm_completion_; }
  void no_shm() { shm_ = false; }
  // Pixels can be handed over as they are: 32-bit BGRX with the usual masks.
  bool native_pixels() const {
    return (depth_ == 24 || depth_ == 32) && visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
           visual_->blue_mask == 0xFF;
  }

  std::vector<RECT> monitors() override {
    std::lock_guard guard(lock_);
    std::vector<RECT> out;
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d_, root_, True, &count);
    for (int i = 0; i < count; ++i) {
      out.push_back(RECT{list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height});
    }
    if (list != nullptr) XRRFreeMonitors(list);
    if (out.empty()) out.push_back(RECT{0, 0, DisplayWidth(d_, screen_), DisplayHeight(d_, screen_)});
    return out;
  }

  std::unique_ptr<window_peer> make_window(HWND window, const RECT& rect, bool full_screen) override {
    std::lock_guard guard(lock_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d_, screen_);
    attributes.override_redirect = full_screen ? True : False;
    attributes.event_mask =
        ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | PointerMotionMask;
    const unsigned width = static_cast<unsigned>(std::max<LONG>(1, rect.right - rect.left));
    const unsigned height = static_cast<unsigned>(std::max<LONG>(1, rect.bottom - rect.top));
    const Window native =
        XCreateWindow(d_, root_, rect.left, rect.top, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    if (!full_screen) XSetWMProtocols(d_, native, &delete_atom_, 1);
    if (!cursor_shown_) XDefineCursor(d_, native, blank_cursor_);
    tolerate_window_loss(native);
    auto peer = std::make_unique<x11_peer>(*this, window, native, true, full_screen);
    windows_[native] = peer.get();
    XFlush(d_);
    return peer;
  }

  std::unique_ptr<window_peer> adopt(HWND window, unsigned long native, RECT& rect) override {
    std::lock_guard guard(lock_);
    XWindowAttributes attributes{};
    bool found = false;
    const bool ok = without_x_errors(d_, [&] {
      found = XGetWindowAttributes(d_, native, &attributes) != 0;
      // Exposure and size only: input belongs to the host that owns the window.
      if (found) XSelectInput(d_, native, attributes.your_event_mask | ExposureMask | StructureNotifyMask);
    });
    if (!ok || !found) return nullptr;
    // Its owner may destroy it while a put to it is on its way.
    tolerate_window_loss(native);
    rect = RECT{0, 0, attributes.width, attributes.height};
    auto peer = std::make_unique<x11_peer>(*this, window, native, false, false);
    windows_[native] = peer.get();
    return peer;
  }

  void forget(Window native) {
    std::lock_guard guard(lock_);
    windows_.erase(native);
    std::erase_if(unconfirmed_, [native](const x11_peer* p) { return p->native() == native; });
  }

  // A peer whose puts want a confirmation before the connection is next flushed.
  void await_confirmation(x11_peer* peer) {
    if (std::find(unconfirmed_.begin(), unconfirmed_.end(), peer) == unconfirmed_.end()) unconfirmed_.push_back(peer);
  }
  void ask_confirmations() {
    for (x11_peer* peer : unconfirmed_) peer->confirm_puts();
    unconfirmed_.clear();
  }

  unsigned long root_window() override { return root_; }
  int fd() const override { return ConnectionNumber(d_); }

  void pending(std::vector<display_event>& out) override {
    std::lock_guard guard(lock_);
    ask_confirmations();
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      auto it = windows_.find(e.xany.window);
      if (it == windows_.end()) continue;
      x11_peer* peer = it->second;
      if (e.type == shm_completion_) {
        peer->retire_puts(e.xany.serial);
        continue;
      }
      display_event event{display_event::kind::key};
      event.window = peer->window();
      switch (e.type) {
        case KeyPress:
        case KeyRelease: {
          // The auto-repeat of a held key: a release followed at once by a press of the same key at
          // the same time; Windows reports only the repeated presses.
          if (e.type == KeyRelease && XEventsQueued(d_, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(d_, &next);
            if (next.type == KeyPress && next.xkey.keycode == e.xkey.keycode && next.xkey.time == e.xkey.time) break;
          }
          const x11_key key = translate_x11_key(d_, e.xkey);
          event.what = display_event::kind::key;
          event.code = key.virtual_key;
          event.scan = key.scan;
          event.extended = key.extended;
          event.up = e.type == KeyRelease;
          event.character = event.up ? 0 : key.character;
          event.dead = key.dead;
          out.push_back(event);
          break;
        }
        case ButtonPress:
          event.what = display_event::kind::button;
          event.x = e.xbutton.x;
          event.y = e.xbutton.y;
          event.code = e.xbutton.button;
          out.push_back(event);
          break;
        case MotionNotify:
          event.what = display_event::kind::motion;
          event.x = e.xmotion.x;
          event.y = e.xmotion.y;
          out.push_back(event);
          break;
        case Expose:
          event.what = display_event::kind::expose;
          event.x = e.xexpose.x;
          event.y = e.xexpose.y;
          event.width = e.xexpose.width;
          event.height = e.xexpose.height;
          out.push_back(event);
          break;
        case ConfigureNotify:
          event.what = display_event::kind::configure;
          event.width = e.xconfigure.width;
          event.height = e.xconfigure.height;
          out.push_back(event);
          break;
        case DestroyNotify:
          if (e.xdestroywindow.window != peer->native()) break;
          peer->lost();
          event.what = display_event::kind::destroyed;
          out.push_back(event);
          break;
        case MapNotify:
          // An override-redirect window gets no focus from a window manager: it takes the keyboard.
          if (peer->full_screen()) {
            XSetInputFocus(d_, e.xmap.window, RevertToParent, CurrentTime);
            XGrabKeyboard(d_, e.xmap.window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
          }
          break;
        case ClientMessage:
          if (static_cast<Atom>(e.xclient.data.l[0]) == delete_atom_) PostMessageW(peer->window(), WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
    }
  }

  void flush() override {
    std::lock_guard guard(lock_);
    ask_confirmations();
    XFlush(d_);
  }

  void show_cursor(bool show) override {
    std::lock_guard guard(lock_);
    if (show == cursor_shown_) return;
    cursor_shown_ = show;
    for (const auto& [native, peer] : windows_) {
      if (!peer->native()) continue;
      if (show) {
        XUndefineCursor(d_, native);
      } else {
        XDefineCursor(d_, native, blank_cursor_);
      }
    }
    XFlush(d_);
  }

  bool cursor_position(POINT& p) override {
    std::lock_guard guard(lock_);
    Window root_back = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d_, root_, &root_back, &child, &x, &y, &wx, &wy, &mask)) return false;
    p = POINT{x, y};
    return true;
  }

  DWORD grab_input(bool grab) override {
    std::lock_guard guard(lock_);
    if (!grab) {
      if (grabbed_) {
        XUngrabPointer(d_, CurrentTime);
        XUngrabKeyboard(d_, CurrentTime);
        XFlush(d_);
        grabbed_ = false;
      }
      return 0;
    }
    if (grabbed_) return 0;
    const int keyboard = XGrabKeyboard(d_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard != GrabSuccess) return ERROR_ACCESS_DENIED;
    const int pointer =
        XGrabPointer(d_, root_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
    if (pointer != GrabSuccess) {
      XUngrabKeyboard(d_, CurrentTime);
      XFlush(d_);
      return ERROR_ACCESS_DENIED;
    }
    XFlush(d_);
    grabbed_ = true;
    return 0;
  }

  std::recursive_mutex lock_;

 private:
  Display* d_;
  int screen_;
  Window root_;
  Visual* visual_;
  int depth_;
  bool shm_;
  int shm_completion_ = -1;  // the event type that confirms a put of a segment
  Atom delete_atom_;
  GC gc_;
  Cursor blank_cursor_;
  bool cursor_shown_ = true;
  bool grabbed_ = false;
  std::map<Window, x11_peer*> windows_;
  std::vector<x11_peer*> unconfirmed_;
};

x11_peer::~x11_peer() {
  std::lock_guard guard(display_.lock_);
  release_image();
  display_.forget(native_);
  if (gone_) {
    // Nothing left to destroy or to stop listening to.
  } else if (owned_) {
    XDestroyWindow(display_.connection(), native_);
  } else {
    // The host's window stays; only what we asked of it goes.
    without_x_errors(display_.connection(), [&] { XSelectInput(display_.connection(), native_, 0); });
  }
  XFlush(display_.connection());
}

void x11_peer::visibility_changed() {
  if (!owned_) return;
  auto s = state_of(window_);
  if (s == nullptr) return;
  std::lock_guard guard(display_.lock_);
  Display* d = display_.connection();
  if ((s->style & WS_VISIBLE) != 0) {
    XStoreName(d, native_, s->text.c_str());
    XMapRaised(d, native_);
  } else {
    XUnmapWindow(d, native_);
  }
  XFlush(d);
}

void x11_peer::geometry_changed() {
  if (!owned_) return;
  auto s = state_of(window_);
  if (s == nullptr) return;
  std::lock_guard guard(display_.lock_);
  XMoveResizeWindow(display_.connection(), native_, s->rect.left, s->rect.top,
                    static_cast<unsigned>(std::max<LONG>(1, s->rect.right - s->rect.left)),
                    static_cast<unsigned>(std::max<LONG>(1, s->rect.bottom - s->rect.top)));
  XFlush(display_.connection());
}

void x11_peer::text_changed() {
  if (!owned_) return;
  auto s = state_of(window_);
  if (s == nullptr) return;
  std::lock_guard guard(display_.lock_);
  XStoreName(display_.connection(), native_, s->text.c_str());
  XFlush(display_.connection());
}

x11_image::~x11_image() {
  if (image == nullptr) return;
  std::lock_guard guard(display.lock_);
  Display* d = display.connection();
  if (attached) {
    // Puts still queued read the segment before the server lets go of it.
    XShmDetach(d, &shm);
    XSync(d, False);
    shmdt(shm.shmaddr);
  }
  image->data = nullptr;  // the memory is the segment's or plain's, never Xlib's
  XDestroyImage(image);
}

void x11_peer::release_image() {
  if (image_ == nullptr) return;
  // What is in flight read the old pixels; the next put is of the new image.
  if (image_->attached && !in_flight_.empty()) XSync(display_.connection(), False);
  in_flight_.clear();
  image_.reset();
}

bool x11_peer::make_image(int width, int height) {
  release_image();
  Display* d = display_.connection();
  auto made = std::make_shared<x11_image>(display_);
  if (display_.shm()) {
    XShmSegmentInfo& shm = made->shm;
    made->image = XShmCreateImage(d, display_.visual(), static_cast<unsigned>(display_.depth()), ZPixmap, nullptr, &shm,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (made->image != nullptr) {
      shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(made->image->bytes_per_line) * height, IPC_CREAT | 0600);
      shm.shmaddr = shm.shmid >= 0 ? static_cast<char*>(shmat(shm.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
      bool attached = false;
      if (shm.shmaddr != reinterpret_cast<char*>(-1)) {
        made->image->data = shm.shmaddr;
        shm.readOnly = False;
        attached = without_x_errors(d, [&] { XShmAttach(d, &shm); });
      }
      // Marked for removal at once: it goes when both sides have let go, even after a crash.
      if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
      if (attached) {
        made->attached = true;
        image_ = std::move(made);
        return true;
      }
      if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
      made->image->data = nullptr;
      XDestroyImage(made->image);
      made->image = nullptr;
      display_.no_shm();  // a remote display: plain requests from now on
    }
  }
  made->plain.assign(static_cast<std::size_t>(width) * height, 0);
  made->image = XCreateImage(d, display_.visual(), static_cast<unsigned>(display_.depth()), ZPixmap, 0,
                             reinterpret_cast<char*>(made->plain.data()), static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 32, width * 4);
  if (made->image == nullptr) return false;
  image_ = std::move(made);
  return true;
}

bool x11_peer::ensure_image(int width, int height) {
  if (image_ != nullptr && image_->image->width >= width && image_->image->height >= height) return true;
  return make_image(width, height);
}

std::shared_ptr<void> x11_peer::lend_pixels(int width, int height, std::uint32_t*& pixels) {
  pixels = nullptr;
  if (width <= 0 || height <= 0 || !display_.native_pixels()) return nullptr;
  std::lock_guard guard(display_.lock_);
  // Only an image whose rows are the buffer's rows serves: the window's width exactly.
  if (image_ == nullptr || image_->image->width != width || image_->image->height < height ||
      image_->image->bytes_per_line != width * 4) {
    if (!make_image(width, height)) return nullptr;
  }
  if (image_->image->bytes_per_line != width * 4) return nullptr;
  pixels = reinterpret_cast<std::uint32_t*>(image_->image->data);
  return image_;
}

void x11_peer::before_paint(const RECT& r) {
  std::lock_guard guard(display_.lock_);
  if (image_ != nullptr && image_->attached) settle_segment(display_.connection(), r);
}

void x11_peer::retire_puts(unsigned long serial) {
  // Serials wrap: a put is done when the confirmed serial is not before its own.
  std::erase_if(in_flight_, [serial](const put_in_flight& p) { return static_cast<long>(serial - p.serial) >= 0; });
}

void x11_peer::confirm_puts() {
  if (!unconfirmed_ || gone_) return;
  unconfirmed_ = false;
  if (image_ == nullptr || !image_->attached || in_flight_.empty()) return;
  // One pixel of the last put put again, unchanged, with the confirmation the others went
  // without: one event a frame instead of one a rectangle.
  const RECT& last = in_flight_.back().rect;
  Display* d = display_.connection();
  const unsigned long serial = NextRequest(d);
  XShmPutImage(d, native_, display_.gc(), image_->image, last.left, last.top, last.left, last.top, 1, 1, True);
  in_flight_.push_back({serial, RECT{last.left, last.top, last.left + 1, last.top + 1}});
}

void x11_peer::settle_segment(Display* d, const RECT& r) {
  if (in_flight_.empty()) return;
  auto overlaps = [&r](const put_in_flight& p) {
    return p.rect.left < r.right && r.left < p.rect.right && p.rect.top < r.bottom && r.top < p.rect.bottom;
  };
  // A long list means the confirmations went elsewhere; one round trip settles them all.
  constexpr std::size_t most_in_flight = 256;
  auto must_wait = [&] {
    return in_flight_.size() > most_in_flight || std::any_of(in_flight_.begin(), in_flight_.end(), overlaps);
  };
  // Nothing the server may still read lies under r: no call to the server (which would also
  // send the frame's puts before the frame is done).
  if (!must_wait()) return;
  // Confirmations that have already arrived, without waiting for more.
  XEvent e;
  while (XCheckTypedWindowEvent(d, native_, display_.shm_completion(), &e)) retire_puts(e.xany.serial);
  if (must_wait()) {
    XSync(d, False);
    in_flight_.clear();
  }
}

void x11_peer::present(const RECT& r, const std::uint32_t* pixels, int stride_bytes) {
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0 || gone_ || !display_.native_pixels()) return;
  auto s = state_of(window_);
  if (s == nullptr) return;
  std::lock_guard guard(display_.lock_);
  Display* d = display_.connection();
  XImage* image = image_ != nullptr ? image_->image : nullptr;
  // Pixels painted where the image keeps them are there already (before_paint let the server
  // finish with them); others are copied to the same place in the image, which mirrors the window.
  const bool in_place = image != nullptr && stride_bytes == image->bytes_per_line && r.right <= image->width &&
                        r.bottom <= image->height &&
                        reinterpret_cast<const char*>(pixels) ==
                            image->data + static_cast<std::size_t>(r.top) * image->bytes_per_line +
                                static_cast<std::size_t>(r.left) * 4;
  if (!in_place) {
    const int full_width = std::max<LONG>(1, s->rect.right - s->rect.left);
    const int full_height = std::max<LONG>(1, s->rect.bottom - s->rect.top);
    if (!ensure_image(std::max(full_width, static_cast<int>(r.right)), std::max(full_height, static_cast<int>(r.bottom))))
      return;
    image = image_->image;
    // The server reads the segment after the put returns: it must be done with this rectangle.
    if (image_->attached) settle_segment(d, r);
    for (int y = 0; y < height; ++y) {
      const auto* from = reinterpret_cast<const unsigned char*>(pixels) + static_cast<std::size_t>(y) * stride_bytes;
      char* to = image->data + static_cast<std::size_t>(r.top + y) * image->bytes_per_line +
                 static_cast<std::size_t>(r.left) * 4;
      std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
    }
  }
  if (image_->attached) {
    // No round trip: the server confirms the put with an event, and only a later write to the
    // same place waits for that. The request leaves with the next flush, before the thread
    // sleeps, so the puts of one frame travel together.
    const unsigned long serial = NextRequest(d);
    XShmPutImage(d, native_, display_.gc(), image, r.left, r.top, r.left, r.top, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    in_flight_.push_back({serial, r});
    if (!unconfirmed_) {
      unconfirmed_ = true;
      display_.await_confirmation(this);
    }
  } else {
    XPutImage(d, native_, display_.gc(), image, r.left, r.top, r.left, r.top, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
  }
}

}  // namespace

std::unique_ptr<display> make_x11_display() {
  XInitThreads();
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return nullptr;
  end_quietly_when_display_goes();
  return std::make_unique<x11_display>(d);
}

}  // namespace platform
