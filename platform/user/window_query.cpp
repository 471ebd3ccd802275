// Walking and asking the windows of this process.
#include "platform/user/window_query.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/user/keyboard.h"
#include "platform/user/window_internal.h"

// Child and owner are answered from the window's own entry. The four sibling commands find the
// window in its parent's child list and step from there, so each such call walks that list.
HWND GetWindow(HWND window, UINT command) {
  const auto state = platform::state_of(window);
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (command == GW_CHILD) {
    const std::vector<HWND> children = platform::children_of(window);
    return children.empty() ? nullptr : children.front();
  }
  if (command == GW_OWNER) return state->owner;
  // A window without a parent counts as its own first and last sibling and has no next or previous
  // one.
  if (state->parent == nullptr) return command == GW_HWNDFIRST || command == GW_HWNDLAST ? window : nullptr;
  const std::vector<HWND> siblings = platform::children_of(state->parent);
  const auto at = std::find(siblings.begin(), siblings.end(), window);
  // The state and the child list come from separate calls, so the window may be absent from the
  // list; the steps below need a valid position.
  if (at == siblings.end()) return nullptr;
  switch (command) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return at + 1 == siblings.end() ? nullptr : *(at + 1);
    case GW_HWNDPREV:
      return at == siblings.begin() ? nullptr : *(at - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

int GetClassNameA(HWND window, LPSTR buffer, int size) {
  const auto state = platform::state_of(window);
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One place is kept for the terminator: size 5 copies at most 4 characters, and size 1 gives an
  // empty string and 0. The check above keeps size - 1 from going negative and turning into a huge
  // count.
  const std::size_t count = std::min(state->class_name.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, state->class_name.data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

HWND GetActiveWindow() { return GetForegroundWindow(); }

BOOL BringWindowToTop(HWND window) { return SetForegroundWindow(window); }

UINT SendInput(UINT count, LPINPUT inputs, int size) {
  if (size != static_cast<int>(sizeof(INPUT)) || (inputs == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT sent = 0;
  for (UINT i = 0; i < count; ++i) {
    // Skipped events are not counted, so the answer can be smaller than count.
    if (inputs[i].type != INPUT_KEYBOARD) continue;
    const KEYBDINPUT& key = inputs[i].ki;
    const bool up = (key.dwFlags & KEYEVENTF_KEYUP) != 0;
    // The key state changes before the message is posted, and it changes even when no window is
    // there to receive the key.
    platform::set_headless_key_down(key.wVk, !up);
    HWND target = GetFocus();
    if (target == nullptr) target = GetForegroundWindow();
    if (target != nullptr) {
      // Bit 30: the key was down before; bit 31: the key is being released; repeat count 1.
      const LPARAM data = static_cast<LPARAM>((static_cast<DWORD>(key.wScan & 0xFF) << 16) | 1u |
                                              (up ? (3u << 30) : 0u));
      // With scan code 0x1E a press carries 0x001E0001 and a release 0xC01E0001.
      PostMessageW(target, up ? WM_KEYUP : WM_KEYDOWN, key.wVk, data);
    }
    ++sent;
  }
  return sent;
}

LPARAM GetMessageExtraInfo() { return 0; }
