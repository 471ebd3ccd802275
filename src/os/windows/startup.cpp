// The Windows layer's start and end.
#include "os/windows/startup.h"

#include <memory>
#include <mutex>

#include "platform/debug/debug.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/kernel.h"
#include "platform/user/window.h"
#include "quelm/windows_services.h"
#include "text/unicode/message_box.h"

namespace windows {

namespace {

std::mutex g_lock;
bool g_started = false;
WSADATA g_winsock_data{};
int g_winsock_result = 0;
// The drawing library's start-up records: the input is kept for the library's life as the
// caller's, the output holds the notification entry points the start-up handed back.
std::unique_ptr<GdiplusStartupInput> g_gdiplus_input;
std::unique_ptr<GdiplusStartupOutput> g_gdiplus_output;
ULONG_PTR g_gdiplus_token = 0;
ULONG_PTR g_gdiplus_hook_token = 0;
int g_shutdowns = 0;

// A start-up failure the user must see: the framework's message-box hook when one is set, else
// the platform's box without an owner.
void report_start_failure(const char* text) {
  constexpr const char* caption = "Gdiplus Failure";
  if (const message_box_callback callback = get_message_box_callback())
    callback(nullptr, text, caption, MB_ICONERROR);
  else
    MessageBoxA(nullptr, text, caption, MB_ICONERROR);
}

void release_gdiplus_records() {
  g_gdiplus_input.reset();
  g_gdiplus_output.reset();
  g_gdiplus_token = 0;
  g_gdiplus_hook_token = 0;
}

}  // namespace

bool initialize_entry_points() {
  initialize_pure_call_handler();
  return true;
}

namespace {

// The start under the lock; the text of the failing step's message box, or null when it started.
const char* start_platform(bool& socket_failure) {
  std::lock_guard hold(g_lock);
  if (g_started) return nullptr;
  g_winsock_result = WSAStartup(0x0101, &g_winsock_data);
  if (g_winsock_result != 0) {
    socket_failure = true;
    return nullptr;
  }
  g_gdiplus_input = std::make_unique<GdiplusStartupInput>();
  g_gdiplus_output = std::make_unique<GdiplusStartupOutput>();
  g_gdiplus_token = 0;
  g_gdiplus_hook_token = 0;
  // Without the library's background thread its notifications are ours to hook and unhook.
  g_gdiplus_input->SuppressBackgroundThread = TRUE;
  if (GdiplusStartup(&g_gdiplus_token, g_gdiplus_input.get(), g_gdiplus_output.get()) != Ok) {
    release_gdiplus_records();
    WSACleanup();
    return "Gdiplus Failed to Startup. ozk cannot continue.";
  }
  if (g_gdiplus_output->NotificationHook == nullptr ||
      g_gdiplus_output->NotificationHook(&g_gdiplus_hook_token) != Ok) {
    GdiplusShutdown(g_gdiplus_token);
    release_gdiplus_records();
    WSACleanup();
    return "Gdiplus Failed to Hook. ozk cannot continue.";
  }
  g_started = true;
  return nullptr;
}

}  // namespace

bool node_quelm_pre_init() {
  bool socket_failure = false;
  // The box is shown outside the lock: its hook may ask about the platform.
  if (const char* failure = start_platform(socket_failure)) {
    report_start_failure(failure);
    return false;
  }
  if (socket_failure) {
    OutputDebugStringA("__node_zorth_pre_init: Failed to Initialize Windows Sockets : WSAStartup\n");
    return false;
  }
  return true;
}

bool terminate_platform() {
  std::lock_guard hold(g_lock);
  // The module's end and an explicit caller both reach here: only the first shuts down.
  if (!g_started) return true;
  g_started = false;
  ++g_shutdowns;
  // The unhook goes first: the library must not notify through a hook after its shut-down.
  if (g_gdiplus_output != nullptr && g_gdiplus_output->NotificationUnhook != nullptr)
    g_gdiplus_output->NotificationUnhook(g_gdiplus_hook_token);
  GdiplusShutdown(g_gdiplus_token);
  release_gdiplus_records();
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
