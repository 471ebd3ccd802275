// The Windows layer's start and end.
#include "os/windows/startup.h"

#include <mutex>

#include "platform/debug/debug.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/kernel.h"
#include "platform/user/window.h"

namespace windows {

namespace {

std::mutex g_lock;
bool g_started = false;
WSADATA g_winsock_data{};
int g_winsock_result = 0;
ULONG_PTR g_gdiplus_token = 0;
int g_shutdowns = 0;

}  // namespace

bool initialize_entry_points() { return true; }

bool node_quelm_pre_init() {
  std::lock_guard hold(g_lock);
  if (g_started) return true;
  g_winsock_result = WSAStartup(0x0101, &g_winsock_data);
  if (g_winsock_result != 0) {
    OutputDebugStringA("__node_zorth_pre_init: Failed to Initialize Windows Sockets : WSAStartup\n");
    return false;
  }
  OutputDebugStringW(u"__node_quelm_pre_init\n");
  GdiplusStartupInput input;
  input.SuppressBackgroundThread = TRUE;
  g_gdiplus_token = 0;
  if (GdiplusStartup(&g_gdiplus_token, &input, nullptr) != Ok) {
    MessageBoxA(nullptr, "Gdiplus Failed to Startup. ozk cannot continue.", "Gdiplus Failure", MB_ICONERROR);
    WSACleanup();
    return false;
  }
  g_started = true;
  return true;
}

bool terminate_platform() {
  std::lock_guard hold(g_lock);
  // The module's end and an explicit caller both reach here: only the first shuts down.
  if (!g_started) return true;
  g_started = false;
  ++g_shutdowns;
  GdiplusShutdown(g_gdiplus_token);
  g_gdiplus_token = 0;
  WSACleanup();
  return true;
}

bool platform_started() {
  std::lock_guard hold(g_lock);
  return g_started;
}

int platform_shutdown_count() {
  std::lock_guard hold(g_lock);
  return g_shutdowns;
}

WSADATA get_winsock_data() {
  std::lock_guard hold(g_lock);
  return g_winsock_data;
}

}  // namespace windows
