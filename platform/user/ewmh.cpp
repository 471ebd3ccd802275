// Client windows over Xlib and the EWMH root-window properties.
#include "platform/user/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>

#include "platform/user/x_errors.h"

namespace platform {
namespace {

// An X connection of its own, with X errors (a window that went away between listing and reading)
// noted instead of ending the process.
class connection {
public:
  connection() {
    const char* name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY leaves display_ null and no trap is made, so get() is the test for
    // a usable connection.
    if (name != nullptr && *name != 0) display_ = XOpenDisplay(nullptr);
    if (display_ != nullptr) trap_.emplace(display_);
  }
  ~connection() {
    if (display_ == nullptr) return;
    // Members are destroyed only after this body has run, so without the reset the trap would
    // outlive the display it was built on.
    trap_.reset();
    XCloseDisplay(display_);
  }
  // A copy would close the same display a second time.
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  Display* get() const { return display_; }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  // With no display the optional is empty and must not be dereferenced; callers check get() for
  // null before using this or the two below.
  void clear() { trap_->clear(); }
  bool noted() const { return trap_->noted(); }
  bool failed() { return trap_->failed(); }

private:
  Display* display_ = nullptr;
  std::optional<x_error_trap> trap_;
};

// The items of a property of 32-bit format (Xlib hands them as longs), or its bytes.
bool read_property(connection& c, Window window, Atom property, Atom type, std::vector<unsigned long>* items,
                   std::string* bytes) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  c.clear();
  // The length is counted in 32-bit units, so 1L << 20 allows up to 4 MiB; False leaves the
  // property on the window.
  const int status = XGetWindowProperty(c.get(), window, property, 0, 1L << 20, False, type, &actual_type, &format,
                                        &count, &after, &data);
  if (status != Success || c.noted() || data == nullptr) {
    if (data != nullptr) XFree(data);
    return false;
  }
  bool ok = false;
  // The caller's choice of output pointer says which format it accepts; the other format gives
  // false. A property with no items still counts as read and leaves the output empty.
  if (items != nullptr && format == 32) {
    const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
    items->assign(values, values + count);
    ok = true;
  } else if (bytes != nullptr && format == 8) {
    bytes->assign(reinterpret_cast<const char*>(data), count);
    ok = true;
  }
  XFree(data);
  return ok;
}

// The event goes to the root window but names the client window in its own field; the two masks
// are what EWMH asks for, so that the window manager receives it. data.l[2] to data.l[4] stay zero
// from the initializer. True means no X error was noted, not that the window manager acted on the
// request.
bool send_root_message(connection& c, Window window, const char* message, long data0, long data1) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c.atom(message);
  event.xclient.format = 32;
  event.xclient.data.l[0] = data0;
  event.xclient.data.l[1] = data1;
  const Window root = DefaultRootWindow(c.get());
  XSendEvent(c.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  return !c.failed();
}

}  // namespace

std::vector<client_window> client_windows() {
  std::vector<client_window> windows;
  connection c;
  if (c.get() == nullptr) return windows;
  std::vector<unsigned long> list;
  if (!read_property(c, DefaultRootWindow(c.get()), c.atom("_NET_CLIENT_LIST"), XA_WINDOW, &list, nullptr)) {
    return windows;
  }
  const Atom pid_atom = c.atom("_NET_WM_PID");
  const Atom name_atom = c.atom("_NET_WM_NAME");
  const Atom utf8_atom = c.atom("UTF8_STRING");
  // A window that disappears during the loop fails its reads but is still listed, with process_id
  // 0 and an empty title.
  for (const unsigned long id : list) {
    client_window window;
    window.id = id;
    std::vector<unsigned long> pid;
    // The emptiness check guards pid[0], since a property with no items also reads as true.
    if (read_property(c, id, pid_atom, XA_CARDINAL, &pid, nullptr) && !pid.empty()) {
      window.process_id = static_cast<std::uint32_t>(pid[0]);
    }
    // WM_NAME is tried only if the UTF-8 title cannot be read; its bytes are stored unconverted.
    if (!read_property(c, id, name_atom, utf8_atom, nullptr, &window.title)) {
      read_property(c, id, XA_WM_NAME, XA_STRING, nullptr, &window.title);
    }
    windows.push_back(window);
  }
  return windows;
}

bool activate_client_window(std::uint64_t id) {
  connection c;
  if (c.get() == nullptr) return false;
  const Window window = static_cast<Window>(id);
  XMapRaised(c.get(), window);
  // Source 1: a request of an application, which the window manager may weigh against focus stealing.
  return send_root_message(c, window, "_NET_ACTIVE_WINDOW", 1, CurrentTime) && !c.failed();
}

bool close_client_window(std::uint64_t id) {
  connection c;
  if (c.get() == nullptr) return false;
  // The argument order is the reverse of the activation message: _NET_CLOSE_WINDOW takes the
  // timestamp first and then the source, 1 for an application.
  return send_root_message(c, static_cast<Window>(id), "_NET_CLOSE_WINDOW", CurrentTime, 1);
}

}  // namespace platform
