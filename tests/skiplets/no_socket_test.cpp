// The saver never talks to the network: neither its start through the screen-saver library nor
// the framework's start steps on its application (which build the crypto service and start the
// session, whose start builds the sockets department with its TLS initialiser) leave a
// descriptor of type socket behind; and the saver's end takes a session so started down before
// the application goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/scrnsave/scrnsave.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "net/tls/ssl_initializer.h"
#include "os/windows/crypto.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "skiplets/app.h"
#include "skiplets_test_home.h"
#include "zorth/dorv.h"

namespace no_socket_test {

// The socket inodes the process holds ("socket:[N]" links under /proc/self/fd).
std::set<std::string> open_sockets() {
  std::set<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    char target[256] = {};
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind("socket:", 0) == 0) found.insert(target);
  }
  return found;
}

struct saver_sockets : skiplets_test::private_home {
  void SetUp() override {
    private_home::SetUp();
    ::setenv("ZELQ_DISPLAY", "headless", 1);
    ::setenv("ZELQ_AUDIO", "null", 1);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"no_socket";
    RegisterClassExW(&wc);
    window = CreateWindowExW(0, u"no_socket", u"s", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    if (window != nullptr) DestroyWindow(window);
    private_home::TearDown();
  }
  HWND window = nullptr;
};

TEST_F(saver_sockets, TheSaversStartOpensNoSocket) {
  delete_app();
  while (dorv::dorv_user_count() > 0) dorv::term_dorv();
  const std::set<std::string> before = open_sockets();
  ScreenSaverProc(window, WM_CREATE, 0, 0);
  ASSERT_NE(g_app, nullptr);
  EXPECT_EQ(open_sockets(), before) << "after the library's WM_CREATE";
  app& a = *g_app;
  a.database_enabled = false;
  ASSERT_TRUE(a.process_initialize());
  EXPECT_TRUE(a.initialize1());
  EXPECT_EQ(open_sockets(), before) << "after the framework's start steps";
  ScreenSaverProc(window, WM_DESTROY, 0, 0);
  EXPECT_EQ(g_app, nullptr);
  EXPECT_EQ(open_sockets(), before);
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

TEST_F(saver_sockets, TheFrameworksWholeStartOnTheSaversApplicationMakesTheTlsInitializerAndStillNoSocket) {
  delete_app();
  while (dorv::dorv_user_count() > 0) dorv::term_dorv();
  const std::set<std::string> before = open_sockets();
  ScreenSaverProc(window, WM_CREATE, 0, 0);
  ASSERT_NE(g_app, nullptr);
  app& a = *g_app;
  // The saver's own start makes neither: it runs none of the framework's start steps.
  EXPECT_TRUE(a.m_pcrypto.is_null());
  EXPECT_EQ(a.m_psession, nullptr);
  a.database_enabled = false;
  ASSERT_TRUE(a.process_initialize());
  EXPECT_NE(dynamic_cast<::crypto::crypto*>(a.m_pcrypto.get()), nullptr);
  // The system's application step begins the session, whose start builds its sockets department.
  ASSERT_TRUE(a.initialize_application());
  ASSERT_NE(a.m_psession, nullptr);
  sockets::sockets* department = a.m_psession->get_sockets();
  ASSERT_NE(department, nullptr);
  EXPECT_NE(department->ssl_initializer, nullptr);
  EXPECT_TRUE(department->is_ready());
  EXPECT_EQ(open_sockets(), before) << "after the framework's whole start";
  smart_pointer<quelm::session> session(a.m_psession);
  // The end: the session's thread is over before the application goes.
  ScreenSaverProc(window, WM_DESTROY, 0, 0);
  EXPECT_EQ(g_app, nullptr);
  EXPECT_TRUE(session->has_ended());
  session.release();
  EXPECT_EQ(open_sockets(), before);
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace no_socket_test
