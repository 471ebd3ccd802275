// Dialogs and controls: the dialog class and the built-in control classes with their messages and
// notifications, dialog creation from templates, the modal loop, and the user's actions on the model.
#include "platform/dialog/dialog.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dialog/dialog_internal.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/resources/resources.h"
#include "platform/user/display.h"
#include "platform/user/keyboard.h"

namespace platform::dialog {
namespace {

// One hook for the whole process. dialog_box looks at it twice: its presence lets a modal dialog
// run without GTK, and it is called once before the message loop starts.
modal_hook g_modal_hook = nullptr;

// Carries the dialog procedure through CreateWindowExW's creation parameter to dialog_procedure,
// which reads it during WM_NCCREATE.
struct create_parameters {
  DLGPROC procedure;
};

LONG_PTR control_id(HWND window) { return GetWindowLongPtrW(window, GWLP_ID); }

// The id takes the low word of wParam and the code the high word, so only the low 16 bits of the
// id arrive. The message is sent, not posted: the parent's handler has finished when this returns,
// so callers store the new state first.
void notify_command(HWND control, WORD code) {
  const HWND parent = GetParent(control);
  if (parent == nullptr) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(control_id(control)), code),
               reinterpret_cast<LPARAM>(control));
}

// The position shares wParam with the code and keeps only 16 bits: -5 arrives as 0xFFFB. A parent
// must read the high word as signed, or ask with TBM_GETPOS for the full value.
void notify_scroll(HWND trackbar, int code, int position) {
  const HWND parent = GetParent(trackbar);
  if (parent != nullptr) {
    SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(trackbar));
  }
}

// Tells the widget that shows the window, if there is one, to follow the model. Without a peer the
// model alone is changed, which is how the same code serves the headless display.
void changed(HWND window) {
  if (auto s = state_of(window); s != nullptr && s->peer != nullptr) s->peer->state_changed();
}

// Items are held as UTF-8 whatever the sender used: ANSI text is taken over as it is, wide text is
// converted, and a null pointer gives an empty string.
std::string message_text(LPARAM l_param) {
  if (l_param == 0) return {};
  if (message_is_ansi()) return reinterpret_cast<const char*>(l_param);
  return utf8_of_utf16(reinterpret_cast<const char16_t*>(l_param));
}

// With a range of 0 to 10, 12 becomes 10 and -3 becomes 0. std::clamp requires range_min not to
// exceed range_max.
int clamp_to_range(const control_state& c, int position) { return std::clamp(position, c.range_min, c.range_max); }

LRESULT control_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // This reference keeps the state alive for the whole call, even if a parent destroys the window
  // while it handles a notification sent from here.
  auto c = control_of(window);
  // Messages that arrive inside CreateWindowExW come before give_state has run, so they find no
  // control state and get the default handling.
  if (c == nullptr) return DefWindowProcW(window, message, w_param, l_param);
  switch (c->kind) {
    case control_kind::button:
    case control_kind::check_box:
      switch (message) {
        case BM_GETCHECK: return c->check;
        case BM_SETCHECK:
          c->check = static_cast<UINT>(w_param);
          changed(window);
          return 0;
        case WM_KEYUP:
          // Space presses a button or check box as it is let go, as a click would.
          if (w_param == VK_SPACE) SendMessageW(window, BM_CLICK, 0, 0);
          return 0;
        case BM_CLICK: {
          // A disabled button neither toggles nor notifies. The test sits here because Space and
          // click() both arrive as BM_CLICK.
          if (!IsWindowEnabled(window)) return 0;
          auto s = state_of(window);
          // Only BS_AUTOCHECKBOX toggles itself; with BS_CHECKBOX the parent has to set the check
          // when it gets BN_CLICKED. The toggle comes before the notification, so a handler that
          // asks for the check reads the new value.
          if (c->kind == control_kind::check_box && s != nullptr && (s->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
            c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            changed(window);
          }
          notify_command(window, BN_CLICKED);
          return 0;
        }
        default: break;
      }
      break;
    case control_kind::edit:
      switch (message) {
        case WM_SETTEXT: {
          // The default procedure stores the text before EN_CHANGE goes out, so a handler reads
          // the new text. A program's own change notifies here, unlike a track bar's TBM_SETPOS.
          const LRESULT done = DefWindowProcW(window, message, w_param, l_param);
          notify_command(window, EN_CHANGE);
          return done;
        }
        case EM_SETSEL: {
          // Caret offsets count UTF-16 units while the text is kept as UTF-8, so the length has to
          // be taken after conversion.
          const int length = static_cast<int>(utf16_of_utf8(state_of(window)->text).size());
          const int start = static_cast<int>(static_cast<std::intptr_t>(w_param));
          const int end = static_cast<int>(l_param);
          // A negative offset means the end of the text and a larger one is cut to it. For a text
          // of 5 units, start 0 and end -1 select 0 to 5.
          c->caret_start = start < 0 ? length : std::min(start, length);
          c->caret_end = end < 0 ? length : std::min(end, length);
          changed(window);
          return 0;
        }
        case EM_GETSEL:
          return MAKELONG(c->caret_start, c->caret_end);
        case EM_LIMITTEXT: return 0;
        default: break;
      }
      break;
    case control_kind::combo:
      switch (message) {
        case CB_ADDSTRING:
          c->items.push_back(message_text(l_param));
          changed(window);
          return static_cast<LRESULT>(c->items.size() - 1);
        case CB_RESETCONTENT:
          c->items.clear();
          c->selection = -1;
          changed(window);
          return 0;
        case CB_GETCOUNT: return static_cast<LRESULT>(c->items.size());
        case CB_GETCURSEL: return c->selection;
        case CB_SETCURSEL: {
          const auto index = static_cast<std::intptr_t>(w_param);
          // An index of -1, the usual way to clear the selection, also lands here and answers
          // CB_ERR although the clearing succeeded.
          if (index < 0 || index >= static_cast<std::intptr_t>(c->items.size())) {
            c->selection = -1;
            changed(window);
            return CB_ERR;
          }
          // The selected item also becomes the window's text, so reading the combo's text gives
          // the choice. No CBN_SELCHANGE is sent: that is kept for the user's action in choose().
          c->selection = static_cast<int>(index);
          state_of(window)->text = c->items[static_cast<std::size_t>(index)];
          changed(window);
          return index;
        }
        case CB_GETLBTEXTLEN:
        case CB_GETLBTEXT: {
          // The index is unsigned, so -1 becomes a huge value and is refused by this one
          // comparison.
          if (w_param >= c->items.size()) return CB_ERR;
          const std::string& item = c->items[w_param];
          // Length and text use the sender's units: "é" counts 2 bytes for an ANSI sender and 1
          // unit for a wide one. The count leaves out the terminator but the copy writes it, so
          // the buffer needs room for the answered length plus one.
          if (message_is_ansi()) {
            if (message == CB_GETLBTEXT) std::memcpy(reinterpret_cast<char*>(l_param), item.c_str(), item.size() + 1);
            return static_cast<LRESULT>(item.size());
          }
          const std::u16string wide = utf16_of_utf8(item);
          if (message == CB_GETLBTEXT) {
            std::memcpy(reinterpret_cast<char16_t*>(l_param), wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
          }
          return static_cast<LRESULT>(wide.size());
        }
        default: break;
      }
      break;
    case control_kind::trackbar:
      switch (message) {
        case TBM_GETPOS: return c->position;
        case TBM_GETRANGEMIN: return c->range_min;
        case TBM_GETRANGEMAX: return c->range_max;
        case TBM_SETRANGE:
          // Both ends travel in one lParam, minimum low and maximum high. The cast to short
          // restores the sign: 0xFFF6 becomes -10, not 65526.
          c->range_min = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(l_param)));
          c->range_max = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(l_param)));
          // Each change of the range pulls the position back inside it, so TBM_GETPOS does not
          // answer a value that the new range excludes.
          c->position = clamp_to_range(*c, c->position);
          changed(window);
          return 0;
        case TBM_SETRANGEMIN:
          c->range_min = static_cast<int>(l_param);
          c->position = clamp_to_range(*c, c->position);
          changed(window);
          return 0;
        case TBM_SETRANGEMAX:
          c->range_max = static_cast<int>(l_param);
          c->position = clamp_to_range(*c, c->position);
          changed(window);
          return 0;
        case TBM_SETTIC: {
          const int tic = static_cast<int>(l_param);
          if (tic < c->range_min || tic > c->range_max) return FALSE;
          // The list stays sorted and without duplicates: setting a tic that is already there
          // changes nothing but still answers TRUE.
          if (std::find(c->tics.begin(), c->tics.end(), tic) == c->tics.end()) c->tics.push_back(tic);
          std::sort(c->tics.begin(), c->tics.end());
          changed(window);
          return TRUE;
        }
        case TBM_CLEARTICS:
          c->tics.clear();
          changed(window);
          return 0;
        // The two ends of the range count as tics although they need not be in the list: three set
        // tics answer 5.
        case TBM_GETNUMTICS: return static_cast<LRESULT>(c->tics.size() + 2);
        case TBM_SETPOS:
          // A programmatic move never notifies the parent.
          c->position = clamp_to_range(*c, static_cast<int>(l_param));
          changed(window);
          return 0;
        default: break;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

// Window procedure of every dialog. The program's DLGPROC sees a message first; a non-zero answer
// means it was handled, and zero passes the message on to DefDlgProcW.
LRESULT dialog_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l_param);
    const auto* parameters = static_cast<const create_parameters*>(create->lpCreateParams);
    if (parameters != nullptr) {
      // Stored at the first creation message, so that later ones can already reach the program's
      // procedure. WM_NCCREATE itself is not passed to it.
      SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(parameters->procedure));
    }
    return TRUE;
  }
  const auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(window, DWLP_DLGPROC));
  if (procedure != nullptr) {
    const INT_PTR handled = procedure(window, message, w_param, l_param);
    if (handled != 0) {
      // The DLGPROC's own return value only says "handled"; the real answer to the sender is what
      // it left in DWLP_MSGRESULT. WM_INITDIALOG is the exception and answers directly.
      return message == WM_INITDIALOG ? handled : GetWindowLongPtrW(window, DWLP_MSGRESULT);
    }
  }
  return DefDlgProcW(window, message, w_param, l_param);
}

void register_classes() {
  // The initialiser of a function-local static runs once, even with several threads, so each
  // dialog creation may call this. kind_of_class knows the same control names; a class added here
  // needs a branch there to get more than default handling.
  static const bool done = [] {
    for (const char16_t* name : {u"button", u"edit", u"static", u"combobox", u"msctls_trackbar32"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = control_procedure;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dialog_procedure;
    wc.lpszClassName = WC_DIALOG;
    RegisterClassExW(&wc);
    return true;
  }();
  (void)done;
}

// Control state is made when the window is created, before its procedure sees a message.
void give_state(HWND window, control_kind kind) {
  auto s = state_of(window);
  if (s == nullptr) return;
  auto c = std::make_shared<control_state>();
  c->kind = kind;
  s->control = c;
}

// Shared by the modal and modeless paths. It builds the dialog and its controls, sends
// WM_INITDIALOG, and leaves showing to the caller: visible reports whether the template asked for
// it. Null means the template or window could not be had, or the procedure destroyed the dialog
// during WM_INITDIALOG.
HWND create_dialog(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC procedure, LPARAM init, bool& visible) {
  register_classes();
  dialog_template t;
  if (!load_template(instance, name, t)) {
    // A more precise error already set by the loader is kept; the general one only fills in when
    // there is none.
    if (GetLastError() == 0) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const bool child = (t.style & WS_CHILD) != 0;
  visible = (t.style & WS_VISIBLE) != 0;
  RECT r = pixels_of(t.x, t.y, t.width, t.height);
  // A child dialog stays where its template puts it in the parent. Others ignore the template's x
  // and y: a dialog 400 pixels wide on a 1920-pixel screen starts at (1920 - 400) / 2 = 760.
  if (!child) {
    // Centred on the primary monitor.
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    r = RECT{x, y, x + w, y + h};
  }
  // May live on the stack: it is read while CreateWindowExW runs, and dialog_procedure copies the
  // pointer out of it.
  create_parameters parameters{procedure};
  const std::u16string caption = utf16_of_utf8(t.caption);
  // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
  // WM_INITDIALOG has filled them.
  HWND dialog = CreateWindowExW(t.ex_style, WC_DIALOG, caption.c_str(), t.style & ~WS_VISIBLE, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent, nullptr, instance, &parameters);
  if (dialog == nullptr) return nullptr;
  give_state(dialog, control_kind::dialog);
  if (gtk_ready()) gtk_attach(dialog);
  HWND first_focus = nullptr;
  for (const control_template& c : t.controls) {
    const RECT p = pixels_of(c.x, c.y, c.width, c.height);
    const std::u16string klass = utf16_of_utf8(c.class_name);
    const std::u16string text = utf16_of_utf8(c.text);
    // For a child window the menu argument carries the control's id, which GetDlgItem and the
    // notifications later read as GWLP_ID.
    HWND control = CreateWindowExW(0, klass.c_str(), text.c_str(), c.style, p.left, p.top, p.right - p.left,
                                   p.bottom - p.top, dialog,
                                   reinterpret_cast<HMENU>(static_cast<std::intptr_t>(c.id)), instance, nullptr);
    // A control that cannot be created is left out and the rest of the dialog is still built.
    if (control == nullptr) continue;
    give_state(control, kind_of_class(c.class_name, c.style));
    if (gtk_ready()) gtk_attach(control);
    // The first tab stop in template order, which can differ from the order by position that Tab
    // follows.
    if (first_focus == nullptr && (c.style & WS_TABSTOP) != 0) first_focus = control;
  }
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_focus), init) != 0 &&
      first_focus != nullptr) {
    SetFocus(first_focus);
  }
  // The procedure may have destroyed the dialog while it handled WM_INITDIALOG, and the caller
  // must not get a dead handle.
  if (!IsWindow(dialog)) return nullptr;
  return dialog;
}

INT_PTR dialog_box(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM init) {
  // A program without the template hears so whatever the display.
  dialog_template t;
  if (!load_template(instance, name, t)) {
    if (GetLastError() == 0) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  // With neither GTK nor a hook nobody could operate the dialog, and the loop below would wait for
  // an end that never comes.
  if (!gtk_ready() && g_modal_hook == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  bool visible = false;
  HWND dialog = create_dialog(instance, name, owner, procedure, init, visible);
  if (dialog == nullptr) return -1;
  // Shared ownership matters here: the loop and the result still read this state after the window
  // may have been destroyed.
  auto c = control_of(dialog);
  // EndDialog may already have been called during WM_INITDIALOG; then the dialog is neither shown
  // nor handed to the hook, and the loop does not run. Otherwise it is shown whatever the
  // template's WS_VISIBLE says, so visible goes unused.
  if (!c->ended) ShowWindow(dialog, SW_SHOW);
  if (g_modal_hook != nullptr && !c->ended) g_modal_hook(dialog);
  bool quit = false;
  int quit_code = 0;
  while (!c->ended && IsWindow(dialog)) {
    if (gtk_ready()) gtk_iteration(false);
    MSG msg;
    // ended is tested before each message, so nothing more is taken from the queue once a handler
    // has ended the dialog; the remaining messages stay for the loop outside.
    while (!c->ended && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageW has removed WM_QUIT from the queue, so its code is kept and posted again
      // after the dialog is gone. Without that the program's main loop would never learn that it
      // should stop.
      if (msg.message == WM_QUIT) {
        quit = true;
        quit_code = static_cast<int>(msg.wParam);
        c->ended = true;
        break;
      }
      // The dialog keys must be tried first: once dispatched, Tab, Enter or Escape would go to the
      // focused control instead.
      if (!IsDialogMessageW(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (c->ended) break;
    if (gtk_ready()) {
      gtk_iteration(true);
    } else {
      wait_for_work(10);
    }
  }
  const INT_PTR result = c->result;
  // EndDialog only marks and hides the dialog, since it is often called from the dialog's own
  // procedure. The window is destroyed here, after that handler has returned, unless the program
  // did so itself.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (gtk_ready()) gtk_iteration(false);
  if (quit) PostQuitMessage(quit_code);  // the loop outside sees it too
  return result;
}

}  // namespace

// Null when the window has no state or has not been given a control state yet. The cast is
// unchecked, so nothing but a control_state may be stored in the window's control field.
std::shared_ptr<control_state> control_of(HWND window) {
  auto s = state_of(window);
  return s != nullptr ? std::static_pointer_cast<control_state>(s->control) : nullptr;
}

// The comparison is case-sensitive and relies on the template's lower-case names. Check boxes
// share the class "button" and are told apart by the style's type bits: type 3 is a check box,
// type 1 a push button.
control_kind kind_of_class(const std::string& class_name, DWORD style) {
  if (class_name == "button") {
    const DWORD type = style & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ? control_kind::check_box : control_kind::button;
  }
  if (class_name == "edit") return control_kind::edit;
  if (class_name == "static") return control_kind::label;
  if (class_name == "combobox") return control_kind::combo;
  if (class_name == "msctls_trackbar32") return control_kind::trackbar;
  return control_kind::other;
}

// While dragging, each call notifies, even when the position stays the same. Otherwise only a real
// change does, and its direction picks the code whatever the distance: from 3 to 8 sends
// TB_LINEDOWN with 8. The state is set first, so a handler that asks TBM_GETPOS gets the new
// position.
void trackbar_moved(HWND trackbar, int position, bool dragging) {
  auto c = control_of(trackbar);
  if (c == nullptr) return;
  const int old = c->position;
  c->position = clamp_to_range(*c, position);
  changed(trackbar);
  if (dragging) {
    notify_scroll(trackbar, TB_THUMBTRACK, c->position);
  } else if (c->position != old) {
    notify_scroll(trackbar, c->position > old ? TB_LINEDOWN : TB_LINEUP, c->position);
  }
}

void trackbar_released(HWND trackbar) {
  auto c = control_of(trackbar);
  if (c == nullptr) return;
  notify_scroll(trackbar, TB_THUMBPOSITION, c->position);
  notify_scroll(trackbar, TB_ENDTRACK, 0);
}

void focus_moved(HWND control) {
  if (state_of(control) == nullptr) return;
  if (GetFocus() != control) SetFocus(control);
  // Every scrolling dialog around the control, nearest first, shows the part of it that holds
  // the control (a whole row of a list when it fits), by scrolling as its scroll bar would.
  HWND item = control;
  // The rectangles are relative to the direct parent, so item must always be the child of parent
  // on the path up; both move one level per turn, also on continue.
  for (HWND parent = GetParent(item); parent != nullptr; item = parent, parent = GetParent(parent)) {
    auto s = state_of(parent);
    auto part = state_of(item);
    if (s == nullptr || part == nullptr) return;
    if ((s->style & WS_VSCROLL) == 0) continue;
    RECT client{};
    GetClientRect(parent, &client);
    const int height = client.bottom - client.top;
    int move = 0;  // how far the content goes up
    if (part->rect.top < 0) {
      move = part->rect.top;
    } else if (part->rect.bottom > height) {
      // The smaller move wins, so the top never leaves the view. With a height of 200, a part from
      // 230 to 260 moves by min(230, 60) = 60 and ends at the lower edge; one from 50 to 300 does
      // not fit and moves by min(50, 100) = 50, showing its top.
      move = std::min<int>(part->rect.top, part->rect.bottom - height);
    }
    if (move == 0) continue;
    // The position travels in a 16-bit half of wParam, hence the upper limit of 0xFFFF.
    const int position = std::clamp(GetScrollPos(parent, SB_VERT) + move, 0, 0xFFFF);
    SendMessageW(parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position), 0);
    SendMessageW(parent, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
  }
}

void click(HWND control) { SendMessageW(control, BM_CLICK, 0, 0); }

// Writes the state directly instead of sending WM_SETTEXT, so it must tell the widget and the
// parent itself. The same call serves the edit part of a combo box, which has its own notification
// code.
void type_text(HWND edit, const std::string& utf8) {
  auto s = state_of(edit);
  if (s == nullptr) return;
  s->text = utf8;
  if (s->peer != nullptr) s->peer->text_changed();
  auto c = control_of(edit);
  if (c != nullptr && c->kind == control_kind::combo) {
    notify_command(edit, CBN_EDITCHANGE);
  } else {
    notify_command(edit, EN_CHANGE);
  }
}

// Positions 2 and 5 send two TB_THUMBTRACK messages, then TB_THUMBPOSITION with 5 and TB_ENDTRACK.
// An empty list still sends the last two, with the current position.
void drag_trackbar(HWND trackbar, const std::vector<int>& positions) {
  for (int p : positions) trackbar_moved(trackbar, p, true);
  trackbar_released(trackbar);
}

void key_trackbar(HWND trackbar, int code) {
  auto c = control_of(trackbar);
  if (c == nullptr) return;
  // A page is a fifth of the range but at least 1: 20 for 0 to 100, and 1 for 0 to 3, where the
  // division gives 0 and the page keys would do nothing.
  const int page = std::max(1, (c->range_max - c->range_min) / 5);
  int p = c->position;
  switch (code) {
    case TB_LINEUP: p -= 1; break;
    case TB_LINEDOWN: p += 1; break;
    case TB_PAGEUP: p -= page; break;
    case TB_PAGEDOWN: p += page; break;
    case TB_TOP: p = c->range_min; break;
    case TB_BOTTOM: p = c->range_max; break;
    default: return;
  }
  c->position = clamp_to_range(*c, p);
  changed(trackbar);
  // Unlike trackbar_moved, this notifies even when the position was already at the end of the
  // range.
  notify_scroll(trackbar, code, c->position);
  notify_scroll(trackbar, TB_ENDTRACK, 0);
}

void choose(HWND combo, int index) {
  auto c = control_of(combo);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->selection = index;
  state_of(combo)->text = c->items[static_cast<std::size_t>(index)];
  changed(combo);
  notify_command(combo, CBN_SELCHANGE);
}

void scroll(HWND window, int code, int position) {
  SendMessageW(window, WM_VSCROLL, MAKEWPARAM(code, position), 0);
}

void press_key(HWND window, unsigned virtual_key) {
  PostMessageW(window, WM_KEYDOWN, virtual_key, 1);
  // The low bits hold a repeat count of 1. Bits 30 and 31 say that the key was down before and is
  // now being released, as Windows reports a key-up.
  PostMessageW(window, WM_KEYUP, virtual_key, static_cast<LPARAM>(1 | (3u << 30)));
}

void turn_wheel(HWND window, int notches) {
  if (notches == 0) return;
  RECT r{};
  GetWindowRect(window, &r);
  // The distance is the signed high word of wParam: -2 notches give -240. lParam holds a point in
  // screen coordinates, here the window's top left corner.
  SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, notches * WHEEL_DELTA),
               MAKELPARAM(r.left, r.top));
}

modal_hook set_modal_hook(modal_hook hook) { return std::exchange(g_modal_hook, hook); }

control_view view_of(HWND control) {
  control_view v;
  auto s = state_of(control);
  if (s == nullptr) return v;
  v.text = s->text;
  if (auto c = control_of(control)) {
    v.check = c->check;
    v.position = c->position;
    v.range_min = c->range_min;
    v.range_max = c->range_max;
    v.tics = c->tics;
    v.items = c->items;
    v.selection = c->selection;
    v.caret_start = c->caret_start;
    v.caret_end = c->caret_end;
  }
  return v;
}

bool uses_gtk() { return gtk_ready(); }

}  // namespace platform::dialog

using namespace platform::dialog;

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC procedure, LPARAM init) {
  bool visible = false;
  HWND dialog = create_dialog(instance, name, parent, procedure, init, visible);
  if (dialog != nullptr && visible) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM init) {
  // A resource name can be a small integer in place of a pointer. It has to be passed on as it is,
  // because converting it would read text from that number as an address.
  if (IS_INTRESOURCE(name)) {
    return CreateDialogParamW(instance, reinterpret_cast<LPCWSTR>(name), parent, procedure, init);
  }
  const std::u16string wide = platform::utf16_of_utf8(name);
  return CreateDialogParamW(instance, wide.c_str(), parent, procedure, init);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM init) {
  return dialog_box(instance, name, owner, procedure, init);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM init) {
  if (IS_INTRESOURCE(name)) return dialog_box(instance, reinterpret_cast<LPCWSTR>(name), owner, procedure, init);
  const std::u16string wide = platform::utf16_of_utf8(name);
  return dialog_box(instance, wide.c_str(), owner, procedure, init);
}

// Returns at once; dialog_box notices ended when the current handler has returned. A modeless
// dialog is only hidden by this, and its owner still has to destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto c = control_of(dialog);
  if (c == nullptr || c->kind != control_kind::dialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  c->ended = true;
  c->result = result;
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// Closing does not destroy anything: the dialog procedure receives IDCANCEL and decides. lParam is
// null when the dialog has no such button.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_CLOSE) {
    // The close box is the Cancel button.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return 0;
  }
  if (message == WM_INITDIALOG) return TRUE;
  return DefWindowProcW(dialog, message, w_param, l_param);
}

namespace {

bool within(HWND dialog, HWND window) {
  for (HWND w = window; w != nullptr; w = GetParent(w)) {
    if (w == dialog) return true;
  }
  return false;
}

// The controls Tab walks, in the order GTK walks its widgets: by the middle of each control,
// top to bottom and then left to right, the controls of a child dialog in its place.
void tab_stops(HWND window, std::vector<HWND>& out) {
  std::vector<HWND> children = platform::children_of(window);
  auto middle = [](HWND w) {
    // The sums are twice the middle, which sorts the same without halving. Controls at 10 to 30
    // and 14 to 26 both give 40, so they count as one row and are ordered from left to right.
    const RECT r = platform::state_of(w)->rect;
    return std::pair<long, long>{r.top + r.bottom, r.left + r.right};
  };
  // Must come before the sort, because middle() uses each window's state without a check. Dropping
  // a hidden or disabled child dialog here also drops all the controls inside it.
  std::erase_if(children, [](HWND w) {
    auto s = platform::state_of(w);
    return s == nullptr || (s->style & WS_VISIBLE) == 0 || !IsWindowEnabled(w);
  });
  std::stable_sort(children.begin(), children.end(), [&](HWND a, HWND b) { return middle(a) < middle(b); });
  for (HWND child : children) {
    auto c = control_of(child);
    if (c != nullptr && c->kind == control_kind::dialog) {
      tab_stops(child, out);
    } else if ((platform::state_of(child)->style & WS_TABSTOP) != 0) {
      out.push_back(child);
    }
  }
}

// The control Enter presses: a push button that has the key itself, else the dialog's default
// push button, else IDOK (the dialog manager's default id).
std::pair<int, HWND> enter_target(HWND dialog, HWND from) {
  auto is_push = [](HWND w, DWORD type) {
    auto c = control_of(w);
    auto s = platform::state_of(w);
    return c != nullptr && s != nullptr && c->kind == control_kind::button && (s->style & BS_TYPEMASK) == type;
  };
  // A focused check box does not count, since it has a kind of its own; Enter there goes on to the
  // default button.
  if (is_push(from, BS_PUSHBUTTON) || is_push(from, BS_DEFPUSHBUTTON)) return {GetDlgCtrlID(from), from};
  for (HWND child : platform::children_of(dialog)) {
    if (is_push(child, BS_DEFPUSHBUTTON)) return {GetDlgCtrlID(child), child};
  }
  return {IDOK, GetDlgItem(dialog, IDOK)};
}

}  // namespace

// The dialog manager's keys: Escape is the Cancel button, Enter the default one, wherever the
// focus is in the dialog; Tab (Shift+Tab) moves the focus to the next (previous) control.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  // Only key presses are taken. The release of Space passes through to the control, where
  // control_procedure turns it into a click.
  if (dialog == nullptr || msg == nullptr || msg->message != WM_KEYDOWN || !within(dialog, msg->hwnd)) return FALSE;
  if (msg->wParam == platform::VK_TAB) {
    std::vector<HWND> stops;
    tab_stops(dialog, stops);
    if (stops.empty()) return TRUE;
    const bool back = GetKeyState(VK_SHIFT) < 0;
    const std::size_t n = stops.size();
    const auto at = std::find(stops.begin(), stops.end(), GetFocus());
    const std::size_t i = static_cast<std::size_t>(at - stops.begin());
    // With three stops, Tab on the last goes to (2 + 1) % 3 = 0 and Shift+Tab on the first to (0 +
    // 3 - 1) % 3 = 2; adding n first keeps the unsigned value from wrapping. When the focus is on
    // none of them, Tab starts at the first and Shift+Tab at the last.
    const std::size_t next = at == stops.end() ? (back ? n - 1 : 0) : back ? (i + n - 1) % n : (i + 1) % n;
    focus_moved(stops[next]);
    return TRUE;
  }
  if (msg->wParam == platform::VK_ESCAPE) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return TRUE;
  }
  if (msg->wParam == platform::VK_RETURN) {
    const auto [id, control] = enter_target(dialog, msg->hwnd);
    // A disabled button swallows Enter without a command. With no button at all, IDOK is still
    // sent with a null control, so the procedure can react to Enter.
    if (control == nullptr || IsWindowEnabled(control)) {
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    }
    return TRUE;
  }
  return FALSE;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (rect == nullptr || platform::state_of(dialog) == nullptr) return FALSE;
  *rect = RECT{x_pixels(rect->left), y_pixels(rect->top), x_pixels(rect->right), y_pixels(rect->bottom)};
  return TRUE;
}

// Searches direct children only, so controls of a nested child dialog are not found through the
// outer one. With duplicate ids the first child wins.
HWND GetDlgItem(HWND dialog, int id) {
  for (HWND child : platform::children_of(dialog)) {
    if (GetWindowLongPtrW(child, GWLP_ID) == id) return child;
  }
  SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongPtrW(control, GWLP_ID)); }

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) { return SetWindowTextW(GetDlgItem(dialog, id), text); }
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // Leaves the caller a valid empty string, not old buffer contents, when the control does not
    // exist.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(control, buffer, size));
}
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, buffer, size));
}
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM w_param, LPARAM l_param) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control answers 0 as well, so IsDlgButtonChecked reports it as unchecked.
  return control != nullptr ? SendMessageW(control, message, w_param, l_param) : 0;
}
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM w_param, LPARAM l_param) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SendMessageA(control, message, w_param, l_param) : 0;
}
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  // BM_SETCHECK sends no BN_CLICKED, so a dialog can set its boxes without triggering its own
  // click handler.
  SendMessageW(control, BM_SETCHECK, check, 0);
  return TRUE;
}
UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}
