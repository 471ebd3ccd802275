// get_window_text_timeout: WM_GETTEXTLENGTH then WM_GETTEXT, each sent with a time-out.
#include "text/unicode/window_text.h"

#include <algorithm>

#include "platform/user/window.h"
#include "text/string_convert.h"
#include "text/unicode/wstring.h"

string get_window_text_timeout(HWND window) {
  if (window == nullptr) return string();
  const DWORD start = GetTickCount();
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length) == 0) return string();
  // What is left of the second after the length came back, never below 10 ms; the
  // subtraction wraps when the length came within the second, leaving the whole second.
  const uint32 left = static_cast<uint32>(GetTickCount() - start) - 1000u;
  const UINT timeout = std::clamp<uint32>(left, 10u, 1000u);
  wstring buffer;
  const strsize capacity = static_cast<strsize>(length) + 1;
  char16_t* chars = buffer.alloc(capacity);
  DWORD_PTR copied = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(chars),
                          SMTO_ABORTIFHUNG, timeout, &copied) == 0) {
    return string();
  }
  // A window cannot make us read past the buffer by reporting more than it had room for.
  const strsize count = std::min<strsize>(static_cast<strsize>(copied), capacity - 1);
  return str::from_utf16_count(chars, count);
}
