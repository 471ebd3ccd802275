// The platform layer's small system services.
#include "quelm/windows_services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "multithreading/thread.h"
#include "object_model/exception/exception.h"
#include "object_model/exception/file_exception.h"
#include "platform/kernel/kernel_raise.h"
#include "platform/kernel/kernel_system.h"
#include "platform/kernel/show_window.h"
#include "platform/user/window_query.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/user/keyboard.h"
#include "platform/user/user_messages.h"
#include "text/parse/c_string.h"
#include "text/str.h"

namespace windows {

string format_system_error(uint32 code) { return get_system_error_message(static_cast<int>(code)); }

string last_error_text() { return format_system_error(GetLastError()); }

string get_system_error_message_text(uint32 code) { return ::get_system_error_message(static_cast<int>(code)); }

bool is_xp_or_greater() { return true; }
bool is_vista_or_greater() { return true; }
int is_vista_or_greater_value() { return 1; }
bool is_8_or_greater() { return true; }
bool is_before_8() { return !is_8_or_greater(); }

int get_processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

bool is_wow64_process() {
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64)) return false;
  return wow64 != FALSE;
}

bool atom_has_name(uint32 atom) {
  char name[256];
  if (GetAtomNameA(static_cast<ATOM_VALUE>(atom), name, sizeof name) != 0) return true;
  DWORD error = GetLastError();
  if (error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_MORE_DATA) return true;
  if (GlobalGetAtomNameA(static_cast<ATOM_VALUE>(atom), name, sizeof name) != 0) return true;
  error = GetLastError();
  return error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_MORE_DATA;
}

bool is_named_atom(std::uintptr_t value) {
  if (value > 0xFFFF) return false;
  return atom_has_name(static_cast<uint32>(value));
}

string expand_environment_strings(const char* text) {
  const std::u16string wide = platform::utf16_of_utf8(std::string(text != nullptr ? text : ""));
  std::u16string expanded(16384, u'\0');
  const DWORD needed = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), 16384);
  if (needed == 0 || needed > 16384) return string();
  return string(platform::utf8_of_utf16(expanded.c_str(), needed - 1).c_str());
}

void to_ansi(int count, const char16_t* text, string& out) {
  if (text == nullptr || count <= 0) {
    out = string();
    return;
  }
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(count) && text[length] != 0) ++length;
  out = string(platform::utf8_of_utf16(text, length).c_str());
}

bool attach_thread_translator(::thread* target) {
  if (target == nullptr) return false;
  try {
    target->attach();
    return true;
  } catch (...) {
    return false;
  }
}

bool detach_thread_translator(::thread* target) {
  if (target == nullptr) return true;
  try {
    target->detach();
    return true;
  } catch (...) {
    return false;
  }
}

bool is_plain_f1_key(const MSG* message) {
  if (message == nullptr || message->message != WM_KEYDOWN || message->wParam != VK_F1) return false;
  if ((message->lParam >> 30) & 1) return false;
  return GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
}

string key_text(uint32 virtual_key, uint32 scan_code) {
  BYTE states[256];
  for (int key = 0; key < 256; ++key) states[key] = static_cast<BYTE>(GetAsyncKeyState(key) & 0xFF);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (shift) states[VK_SHIFT] |= 0x80;
  char16_t buffer[32] = {};
  const int count = ToUnicodeEx(virtual_key, scan_code, states, buffer, 32, 0, GetKeyboardLayout(GetCurrentThreadId()));
  if (count <= 0 || count >= 32) return string();
  std::string text = platform::utf8_of_utf16(buffer, static_cast<std::size_t>(count));
  const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  const bool upper = caps != shift;
  for (char& c : text) c = upper ? str::char_upper(c) : str::char_lower(c);
  return string(text.c_str());
}

// ---- the pure-call handler ------------------------------------------------------------------

namespace {
std::atomic<bool> g_pure_call_handler{false};
}  // namespace

void on_pure_call() { throw simple_exception(get_thread_app(), "pure virtual function call"); }

void initialize_pure_call_handler() { g_pure_call_handler.store(true); }

bool pure_call_handler_installed() { return g_pure_call_handler.load(); }

void on_runtime_pure_call() noexcept {
  // The exception the handler raises is made (which writes its log line with the call stack) and
  // told on the standard error; it cannot travel from here, so the process ends with it.
  std::string report = "pure virtual function call\n";
  if (pure_call_handler_installed()) {
    try {
      on_pure_call();
    } catch (const ::exception::base& e) {
      report = std::string("pure virtual function call: ") + e.description_text() + "\n";
      if (const char* stack = e.get_stack_text(); stack != nullptr && *stack != '\0') report += stack;
    } catch (...) {
    }
  }
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

// ---- exceptions and files ---------------------------------------------------------------------

void raise_exception(uint32 code, uint32 flags) { RaiseException(code, flags, 0, nullptr); }

bool get_file_times(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write) {
  return GetFileTime(file, creation, last_access, last_write) != FALSE;
}

// ---- windows ----------------------------------------------------------------------------------

HWND child_window_from_point(HWND parent, POINT client_point) {
  if (parent == nullptr) return nullptr;
  POINT screen = client_point;
  if (!ClientToScreen(parent, &screen)) return nullptr;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongPtrW(child, GWLP_ID) & 0xFFFF) == 0) continue;
    if ((GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    RECT r{};
    if (!GetWindowRect(child, &r)) continue;
    if (PtInRect(&r, screen)) return child;
  }
  return nullptr;
}

namespace {

// The window's class name read into a buffer of `limit` characters, compared without case.
bool class_name_equals(HWND window, const char* name, int limit) {
  if (window == nullptr || name == nullptr) return false;
  char buffer[64] = {};
  if (GetClassNameA(window, buffer, limit + 1) <= 0) return false;
  return str::compare_ci(buffer, name) == 0;
}

}  // namespace

bool class_name_is(HWND window, const char* class_name) { return class_name_equals(window, class_name, 32); }

bool is_combo_box(HWND window, uint32 style) {
  if (window == nullptr) return false;
  if ((static_cast<uint32>(GetWindowLongPtrW(window, GWL_STYLE)) & 0xF) != (style & 0xF)) return false;
  return class_name_equals(window, "combobox", 10);
}

// ---- blocked input and the key chord -----------------------------------------------------------

block_input::block_input(quelm::application* owner) : object(owner), m_mutex(owner) {
  m_locked = m_mutex.lock();
  m_blocked = BlockInput(TRUE) != FALSE;
}

block_input::~block_input() { unblock(); }

void block_input::unblock() {
  if (m_blocked) BlockInput(FALSE);
  m_blocked = false;
  if (m_locked) m_mutex.unlock();
  m_locked = false;
}

namespace {

bool window_has_focus(HWND window) {
  return window != nullptr &&
         (GetForegroundWindow() == window || GetActiveWindow() == window || GetFocus() == window);
}

void send_key_event(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  input.ki.dwExtraInfo = static_cast<ULONG_PTR>(GetMessageExtraInfo());
  SendInput(1, &input, sizeof input);
}

}  // namespace

bool send_key_chord(HWND window, uint32 delay_ms, quelm::application* owner) {
  block_input guard(owner);
  constexpr WORD chord[3] = {0x11, 0x10, 0x51};
  const DWORD step = delay_ms / 8;
  if (window == nullptr) return false;
  ShowWindow(window, SW_SHOWNORMAL);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  if (!window_has_focus(window)) return false;
  for (int i = 2; i >= 0; --i) {
    if (GetAsyncKeyState(chord[i]) >= 0) continue;
    if (!window_has_focus(window)) return false;
    send_key_event(chord[i], true);
    if (!window_has_focus(window)) return false;
    Sleep(step);
  }
  for (WORD key : chord) {
    if (!window_has_focus(window)) return false;
    send_key_event(key, false);
    if (!window_has_focus(window)) return false;
    Sleep(step);
    if (!window_has_focus(window)) return false;
  }
  for (int i = 2; i >= 0; --i) {
    send_key_event(chord[i], true);
    Sleep(step);
  }
  Sleep(delay_ms);
  guard.unblock();
  return true;
}

}  // namespace windows

// The C++ run-time calls this for a pure virtual call (a vtable slot of an abstract class, seen
// while the object is being built or torn down). The compiler treats it as a function that does
// not throw and does not return, so the framework's handler reports here and ends the process.
extern "C" void __cxa_pure_virtual() { windows::on_runtime_pure_call(); }
