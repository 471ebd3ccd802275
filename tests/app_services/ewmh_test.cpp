// The desktop's client windows as the window manager lists them, on a private X server where the
// test keeps the list itself.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/user/ewmh.h"

namespace {

// For format 32 Xlib reads an array of C longs, even where a long has 64 bits, so the values must
// be unsigned long and not a 32-bit type. The count is in items, not bytes.
void set_cardinals(Display* d, Window w, const char* name, Atom type, const unsigned long* values, int count) {
  XChangeProperty(d, w, XInternAtom(d, name, False), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values), count);
}

// The test overwrites the client list on the root window, which on a real desktop belongs to the
// window manager. It therefore runs only where the environment variable announces a private
// server.
TEST(ClientWindowsOnAServer, ListedWindowsComeWithTheirProcessAndTitle) {
  if (std::getenv("APP_SERVICES_XVFB") == nullptr) GTEST_SKIP() << "runs in the app_services_ewmh_xvfb test";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  const Window named = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  const Window plain = XCreateSimpleWindow(d, root, 20, 0, 10, 10, 0, 0, 0);
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  set_cardinals(d, named, "_NET_WM_PID", XA_CARDINAL, &pid, 1);
  const char* title = "Inbox \xE2\x80\x93 M\xC3\xBCller - Google Chrome";
  XChangeProperty(d, named, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  XStoreName(d, plain, "plain");
  // A window the list still names after it went away.
  const Window gone = XCreateSimpleWindow(d, root, 40, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(d, gone);
  const unsigned long list[] = {named, plain, gone};
  set_cardinals(d, root, "_NET_CLIENT_LIST", XA_WINDOW, list, 3);
  // Requests are buffered on this connection. client_windows takes no display, so everything has
  // to be processed by the server before it looks.
  XSync(d, False);

  const std::vector<platform::client_window> windows = platform::client_windows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].id, named);
  EXPECT_EQ(windows[0].process_id, pid);
  EXPECT_EQ(windows[0].title, title);
  EXPECT_EQ(windows[1].process_id, 0u);
  // This window has no _NET_WM_NAME and no process id property, so the title falls back to the one
  // set by XStoreName and the process id is 0.
  EXPECT_EQ(windows[1].title, "plain");
  // Asking about a destroyed window raises an X error, which ends the process under Xlib's default
  // handler. The entry must instead stay in the list, with no process and no title.
  EXPECT_EQ(windows[2].process_id, 0u);
  EXPECT_TRUE(windows[2].title.empty());

  EXPECT_TRUE(platform::activate_client_window(named));
  EXPECT_FALSE(platform::activate_client_window(gone));
  EXPECT_TRUE(platform::close_client_window(named));
  XCloseDisplay(d);
}

}  // namespace
