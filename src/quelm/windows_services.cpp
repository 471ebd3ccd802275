// The platform layer's small system services.
#include "quelm/windows_services.h"

#include <string>

#include "multithreading/thread.h"
#include "object_model/exception/file_exception.h"
#include "platform/kernel/kernel_system.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/user/keyboard.h"
#include "platform/user/user_messages.h"

namespace windows {

string format_system_error(uint32 code) { return get_system_error_message(static_cast<int>(code)); }

string last_error_text() { return format_system_error(GetLastError()); }

string get_system_error_message_text(uint32 code) { return get_system_error_message(static_cast<int>(code)); }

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
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return string(text.c_str());
}

}  // namespace windows
