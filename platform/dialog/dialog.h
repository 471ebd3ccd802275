// Dialogs and common controls under their Windows names: dialog templates from the resources,
// modal and modeless dialogs, check boxes and push buttons, edit controls, static texts, combo
// boxes and track bars. Controls are windows of built-in classes whose procedures hold their state;
// on an X display GTK 3 widgets show them (placed in dialog units converted to pixels), on the
// headless display the same state is driven by the calls of platform::dialog below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/window.h"

using INT_PTR = std::intptr_t;
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param);

inline LPCWSTR const WC_DIALOG = u"#32770";

constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD TBS_AUTOTICKS = 0x0001;
constexpr DWORD TBS_VERT = 0x0002;
constexpr DWORD TBS_BOTH = 0x0008;
constexpr DWORD TBS_NOTICKS = 0x0010;

// Notifications (the high word of WM_COMMAND's wParam) and track-bar codes (WM_HSCROLL).
constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD EN_CHANGE = 0x0300;
constexpr int TB_LINEUP = 0;
constexpr int TB_LINEDOWN = 1;
constexpr int TB_PAGEUP = 2;
constexpr int TB_PAGEDOWN = 3;
constexpr int TB_THUMBPOSITION = 4;
constexpr int TB_THUMBTRACK = 5;
constexpr int TB_TOP = 6;
constexpr int TB_BOTTOM = 7;
constexpr int TB_ENDTRACK = 8;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETTIC = WM_USER + 4;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_CLEARTICS = WM_USER + 9;
constexpr UINT TBM_GETNUMTICS = WM_USER + 16;

constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// Templates are RT_DIALOG resources of the executable in our own text form (assets/dialogs).
// WM_INITDIALOG reaches the procedure with the creation parameter in lParam once the controls exist.
// A child dialog (WS_CHILD in its template) is placed inside its parent.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR template_name, HWND parent, DLGPROC procedure, LPARAM init);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC procedure, LPARAM init);
// Runs the dialog until EndDialog and answers its result; -1 when the template is missing (its
// resource error) or no display can show it (ERROR_NOT_SUPPORTED: headless without a modal hook).
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC procedure, LPARAM init);
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC procedure, LPARAM init);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param);
// Escape sends IDCANCEL, Enter the default push button's id (a push button's own while it has
// the key); TRUE when the message was one of them, for a window of the dialog.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
// Dialog units to pixels with the dialog's base units.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM w_param, LPARAM l_param);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM w_param, LPARAM l_param);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

namespace platform::dialog {

struct control_template {
  int id = 0;
  std::string class_name;  // lower case
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  DWORD style = 0;
};

struct dialog_template {
  int x = 0, y = 0, width = 0, height = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::string caption;
  int font_points = 8;
  std::string font_face;
  std::vector<control_template> controls;
};

// Reads the text form; false with a message naming the line when it does not hold.
bool parse_template(const std::string& text, dialog_template& out, std::string& error);
// The template of a resource id in the user-interface language; false when there is none.
bool load_template(HINSTANCE instance, LPCWSTR name, dialog_template& out);

// Pixels per dialog unit: 6 / 4 horizontally and 13 / 8 vertically (the base units of an
// 8-point dialog font at 96 dots per inch).
RECT pixels_of(int x, int y, int width, int height);
// One coordinate in pixels; beyond the range of an int the answer stays at its end.
int x_pixels(int64_t units);
int y_pixels(int64_t units);

// Whether dialogs are shown with GTK (an X display that GTK opens; never when ZELQ_DISPLAY=headless).
bool uses_gtk();

// What a person does, on the in-memory model (and what the GTK widgets turn their input into):
// each action changes the control's state and sends the notification Windows sends for it.
void click(HWND control);                         // a button or check box
void type_text(HWND edit, const std::string& utf8);  // the edit's whole new text
void drag_trackbar(HWND trackbar, const std::vector<int>& positions);  // thumb track, position, end track
void key_trackbar(HWND trackbar, int code);       // TB_LINEUP .. TB_BOTTOM, then TB_ENDTRACK
void choose(HWND combo, int index);               // a list entry: CBN_SELCHANGE
void scroll(HWND window, int code, int position);  // the window's vertical scroll bar: WM_VSCROLL
// A key pressed while the window has the focus: WM_KEYDOWN and WM_KEYUP posted to it, for the
// dialog's loop (IsDialogMessageW takes Escape and Enter).
void press_key(HWND window, unsigned virtual_key);
// The mouse wheel turned over the window, forward for notches > 0: WM_MOUSEWHEEL sent to it.
void turn_wheel(HWND window, int notches);

// Called once inside DialogBoxParam after WM_INITDIALOG, on the dialog's thread (tests drive
// the dialog from it and end it). Null removes it. Answers the previous hook.
using modal_hook = void (*)(HWND dialog);
modal_hook set_modal_hook(modal_hook hook);

// The model's state of a control, for tests.
struct control_view {
  std::string text;
  UINT check = 0;
  int position = 0, range_min = 0, range_max = 0;
  std::vector<int> tics;
  std::vector<std::string> items;
  int selection = -1;
  int caret_start = 0, caret_end = 0;
};
control_view view_of(HWND control);

}  // namespace platform::dialog
