// What the window layer shares inside platform/: the state of windows with a place on a display,
// the peers that show them (native windows, headless frames, toolkit widgets) and the display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/user/window.h"

namespace platform {

// Shows one window: a native window of the display, the headless frame, or a toolkit widget.
// Called on the window's thread, without the layer's lock held.
class window_peer {
 public:
  virtual ~window_peer() = default;
  virtual void geometry_changed() {}
  virtual void visibility_changed() {}
  virtual void text_changed() {}
  // Control-specific state (a check, a position, a list) changed by a message.
  virtual void state_changed() {}
  virtual void enabled_changed() {}
  virtual void scroll_changed() {}
  // The rectangle r of the client area, from pixels of the window's client size.
  virtual void present(const RECT& r, const std::uint32_t* pixels, int stride_bytes) {
    (void)r, (void)pixels, (void)stride_bytes;
  }
  // Memory of the client size (top-down, stride width × 4) that present shows without copying
  // it, for the window's paint buffer; null when the peer has none. The pixels stay valid while
  // the answer is held, whatever the peer does meanwhile.
  virtual std::shared_ptr<void> lend_pixels(int width, int height, std::uint32_t*& pixels) {
    (void)width, (void)height, (void)pixels;
    return nullptr;
  }
  // Before a paint writes the rectangle r of lent pixels: returns once the display no longer
  // reads there.
  virtual void before_paint(const RECT& r) { (void)r; }
  // The native window of the display behind it, 0 when none.
  virtual unsigned long native() const { return 0; }
};

struct scroll_bar {
  int min = 0;
  int max = 0;
  unsigned page = 0;
  int pos = 0;
  int track = 0;
};

struct window_state {
  HWND handle = nullptr;
  HWND parent = nullptr;  // null for a top-level window
  HWND owner = nullptr;
  std::string class_name;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{};  // in the parent's client coordinates, screen coordinates when top-level
  std::string text;
  LONG_PTR id = 0;
  bool foreign = false;  // wraps a native window another program owns
  bool invalid = false;
  RECT invalid_rect{};
  scroll_bar vertical;
  scroll_bar horizontal;
  LONG_PTR dialog_words[3] = {};  // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
  std::unique_ptr<window_peer> peer;
  std::shared_ptr<void> control;  // the class's own state (controls, dialogs)
  // The paint buffer: a DIB section of the client size in a memory DC.
  HDC paint_dc = nullptr;
  HBITMAP paint_bitmap = nullptr;
  HGDIOBJ paint_old = nullptr;
  std::uint32_t* paint_bits = nullptr;
  // Set when the paint buffer's pixels are the peer's own (lend_pixels): held for as long as
  // the bitmap stands over them.
  std::shared_ptr<void> paint_lent;
  int paint_width = 0;
  int paint_height = 0;
};

// The state of a window with a place (null for message-only windows and unknown handles).
std::shared_ptr<window_state> state_of(HWND window);
// Children in creation order.
std::vector<HWND> children_of(HWND window);
// The nearest ancestor (or the window itself) with a native window, and the window's offset in it.
std::shared_ptr<window_state> native_ancestor(HWND window, POINT& offset);
void set_peer(HWND window, std::unique_ptr<window_peer> peer);

// Calls of user.cpp into the layer.
bool window_layer_create(HWND handle, HWND parent, const std::string& class_name, const std::string& text,
                         DWORD style, DWORD ex_style, int x, int y, int width, int height, HMENU menu);
// After WM_CREATE: shows a window made with WS_VISIBLE.
void window_layer_created(HWND handle);
void window_layer_forget(HWND handle);
message_box_hook current_message_box_hook();
bool window_layer_long(HWND window, int index, LONG_PTR* value, bool set, LONG_PTR& previous);
bool window_layer_default(HWND window, UINT message, WPARAM w_param, LPARAM l_param, LRESULT& result);
// Whether the message being sent now came through an A function (its texts are then UTF-8).
bool message_is_ansi();

// The calling thread's keyboard hooks on a key the display delivers to one of its windows (the
// virtual key and the keystroke data); true when a hook keeps the key from the window. The hooks
// of another thread's window do not run here.
bool keyboard_hooks_take(HWND window, WPARAM virtual_key, LPARAM keystroke);

// Calls of the layer into user.cpp: the calling thread's queue.
int queue_wake_fd();
// Milliseconds until the calling thread's next timer is due (0 when one is due, -1 when none).
int queue_next_timer_ms();
bool queue_has_messages();

}  // namespace platform
