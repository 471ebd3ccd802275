// Dialog templates and controls on the headless model: the saver's templates 2003, 126 and 2004
// in both languages, the notifications a dialog procedure relies on, scrolling a child list, a
// modal dialog ended from its hook and by the dialog manager's keys, the wheel over a scrolling
// list, and message boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/resources/resources.h"
#include "platform/user/display.h"

namespace {

const bool headless_display = (::setenv("ZELQ_DISPLAY", "headless", 1), true);

using platform::dialog::view_of;

// What the procedure saw, in order.
std::vector<std::string> g_seen;

std::string describe(UINT message, WPARAM w_param) {
  if (message == WM_INITDIALOG) return "init";
  if (message == WM_COMMAND) return "command " + std::to_string(LOWORD(w_param)) + "/" + std::to_string(HIWORD(w_param));
  if (message == WM_HSCROLL) return "hscroll " + std::to_string(LOWORD(w_param)) + "/" + std::to_string(HIWORD(w_param));
  if (message == WM_VSCROLL) return "vscroll " + std::to_string(LOWORD(w_param)) + "/" + std::to_string(HIWORD(w_param));
  return {};
}

INT_PTR record_procedure(HWND, UINT message, WPARAM w_param, LPARAM) {
  const std::string text = describe(message, w_param);
  if (!text.empty()) g_seen.push_back(text);
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headless_display);
    ASSERT_FALSE(platform::dialog::uses_gtk());
    g_seen.clear();
    ::setenv("LANG", "en_US.UTF-8", 1);
  }
};

TEST_F(Dialogs, EveryShippedTemplateParses) {
  for (unsigned id : {2003u, 126u, 2004u}) {
    for (WORD language : {WORD{1033}, WORD{17}}) {
      HRSRC found = FindResourceExA(nullptr, RT_DIALOG, MAKEINTRESOURCEA(id), language);
      if (found == nullptr) {
        EXPECT_EQ(id, 126u) << "only the list has one variant";
        continue;
      }
      const auto* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
      platform::dialog::dialog_template t;
      std::string error;
      EXPECT_TRUE(platform::dialog::parse_template(std::string(text, SizeofResource(nullptr, found)), t, error))
          << id << "/" << language << ": " << error;
    }
  }
}

TEST_F(Dialogs, TemplateErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* error;
  } rows[] = {
      {"STYLE WS_POPUP\n", "line 1: DIALOG must come first"},
      {"DIALOG 0 0 10\n", "line 1: DIALOG x y width height"},
      {"DIALOG 0 0 10 10\nSTYLE WS_PURPLE\n", "line 2: unknown style WS_PURPLE"},
      {"DIALOG 0 0 10 10\nCAPTION \"open\n", "line 2: a text without its closing quote"},
      {"DIALOG 0 0 10 10\nCONTROL 1 \"button\" \"OK\" 1 2 3\n", "line 2: CONTROL id \"class\" \"text\" x y width height styles"},
      {"", "no DIALOG line"},
      // A template holds positions and sizes in 16 bits: larger ones are no dialog's, and
      // would overflow once turned into pixels.
      {"DIALOG 0 0 2147483647 10\n", "line 1: DIALOG x y width height"},
      {"DIALOG 0 0 32768 10\n", "line 1: DIALOG x y width height"},
      {"DIALOG -32769 0 10 10\n", "line 1: DIALOG x y width height"},
      {"DIALOG 0 0 -1 10\n", "line 1: DIALOG x y width height"},
      {"DIALOG 0 0 10 99999999999999999999\n", "line 1: DIALOG x y width height"},
      {"DIALOG 0 0 10 10\nCONTROL 1 \"button\" \"OK\" 357913942 2 3 4\n",
       "line 2: CONTROL id \"class\" \"text\" x y width height styles"},
      {"DIALOG 0 0 10 10\nCONTROL 65536 \"button\" \"OK\" 1 2 3 4\n",
       "line 2: CONTROL id \"class\" \"text\" x y width height styles"},
      {"DIALOG 0 0 10 10\nFONT 0 \"Sans\"\n", "line 2: FONT points \"face\""},
  };
  for (const auto& row : rows) {
    platform::dialog::dialog_template t;
    std::string error;
    EXPECT_FALSE(platform::dialog::parse_template(row.text, t, error)) << row.text;
    EXPECT_EQ(error, row.error);
  }
  platform::dialog::dialog_template t;
  std::string error;
  ASSERT_TRUE(platform::dialog::parse_template(
      "# c\nDIALOG 1 2 30 40\nCONTROL -1 \"Static\" \"say \\\"hi\\\"\" 1 2 3 4 WS_VISIBLE | 0x4\n", t, error));
  ASSERT_EQ(t.controls.size(), 1u);
  EXPECT_EQ(t.controls[0].class_name, "static");
  EXPECT_EQ(t.controls[0].text, "say \"hi\"");
  EXPECT_EQ(t.controls[0].style, WS_CHILD | WS_VISIBLE | 0x4);
  // The largest a template may hold still converts.
  ASSERT_TRUE(platform::dialog::parse_template("DIALOG -32768 32767 32767 32767\n", t, error)) << error;
  const RECT r = platform::dialog::pixels_of(t.x, t.y, t.width, t.height);
  EXPECT_EQ(r.left, -32768 * 6 / 4);
  EXPECT_EQ(r.right, (-32768 + 32767) * 6 / 4);
  EXPECT_EQ(r.bottom, 65534 * 13 / 8);
}

// A rectangle a caller hands over may hold any coordinates: past the range of a pixel they stay
// at its end instead of overflowing.
TEST_F(Dialogs, DialogUnitsBeyondAnyScreenSaturate) {
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, record_procedure, 0);
  ASSERT_NE(dialog, nullptr);
  RECT r{-2147483647 - 1, 357913942, 2147483647, 10};
  ASSERT_TRUE(MapDialogRect(dialog, &r));
  EXPECT_EQ(r.left, -2147483647 - 1);
  EXPECT_EQ(r.top, 581610155);  // 357913942 × 13 / 8, past what an int holds on the way
  EXPECT_EQ(r.right, 2147483647);
  EXPECT_EQ(r.bottom, 10 * 13 / 8);
  const RECT p = platform::dialog::pixels_of(2147483647, 0, 2147483647, 0);
  EXPECT_EQ(p.left, 2147483647);
  EXPECT_EQ(p.right, 2147483647);
  DestroyWindow(dialog);
}

TEST_F(Dialogs, SettingsDialogControlsInDialogUnitsAndLanguages) {
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, record_procedure, 0);
  ASSERT_NE(dialog, nullptr);
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 323 * 6 / 4);
  EXPECT_EQ(client.bottom, 362 * 13 / 8);
  char caption[128];
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(caption, "Skiplets Screen Saver Configuration");
  for (int id : {3004, 1001, 1007, 1006, 1000, 1, 2}) EXPECT_NE(GetDlgItem(dialog, id), nullptr) << id;
  // The list's area is hidden; its rectangle converts like every other.
  HWND area = GetDlgItem(dialog, 3004);
  EXPECT_FALSE(IsWindowVisible(area));
  RECT r{};
  GetWindowRect(area, &r);
  POINT corner{r.left, r.top};
  ScreenToClient(dialog, &corner);
  EXPECT_EQ(corner.x, 7 * 6 / 4);
  EXPECT_EQ(corner.y, 34 * 13 / 8);
  EXPECT_EQ(r.right - r.left, (7 + 308) * 6 / 4 - 7 * 6 / 4);
  EXPECT_EQ(g_seen, std::vector<std::string>{"init"});
  DestroyWindow(dialog);

  ::setenv("LANG", "ja_JP.UTF-8", 1);
  dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, record_procedure, 0);
  ASSERT_NE(dialog, nullptr);
  char16_t wide[64];
  GetWindowTextW(dialog, wide, 64);
  EXPECT_EQ(std::u16string(wide), u"スキプレッツスクリーンセーバー設定");
  GetDlgItemTextW(dialog, 2, wide, 64);
  EXPECT_EQ(std::u16string(wide), u"キャンセル");
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 324 * 6 / 4);
  // The list is a child template: it needs a parent, and has one variant for every language.
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(126), nullptr, record_procedure, 0), nullptr);
  HWND list = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(126), dialog, record_procedure, 0);
  EXPECT_NE(list, nullptr);
  EXPECT_EQ(GetParent(list), dialog);
  DestroyWindow(dialog);
}

TEST_F(Dialogs, NotificationsAsADialogProcedureSeesThem) {
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, record_procedure, 0);
  ASSERT_NE(dialog, nullptr);
  g_seen.clear();
  HWND count = GetDlgItem(dialog, 1001);
  SendMessageW(count, TBM_SETRANGE, FALSE, MAKELONG(1, 20));
  for (int tic = 2; tic <= 19; ++tic) SendMessageW(count, TBM_SETTIC, 0, tic);
  SendMessageW(count, TBM_SETPOS, TRUE, 25);  // clamped, and silent
  EXPECT_EQ(SendMessageW(count, TBM_GETPOS, 0, 0), 20);
  EXPECT_EQ(view_of(count).tics.size(), 18u);
  EXPECT_TRUE(g_seen.empty());
  // A programmatic text change of an edit notifies, as typing does.
  SetDlgItemTextW(dialog, 1007, u"20");
  platform::dialog::type_text(GetDlgItem(dialog, 1007), "7");
  char text[16];
  EXPECT_EQ(GetDlgItemTextA(dialog, 1007, text, sizeof text), 1u);
  EXPECT_STREQ(text, "7");
  SendDlgItemMessageW(dialog, 1007, EM_SETSEL, 1, 1);
  EXPECT_EQ(view_of(GetDlgItem(dialog, 1007)).caret_start, 1);
  // A drag sends thumb tracks, the last position, then the end.
  platform::dialog::drag_trackbar(count, {12, 13});
  EXPECT_EQ(SendMessageW(count, TBM_GETPOS, 0, 0), 13);
  platform::dialog::key_trackbar(count, TB_PAGEUP);
  // The automatic check box flips itself before it tells; the combo box tells its choice.
  platform::dialog::click(GetDlgItem(dialog, 1006));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1006), BST_CHECKED);
  for (const char16_t* song : {u"歌", u"音楽"}) {
    SendDlgItemMessageW(dialog, 1000, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(song));
  }
  SendDlgItemMessageA(dialog, 1000, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("羽"));
  EXPECT_EQ(SendDlgItemMessageW(dialog, 1000, CB_SETCURSEL, 5, 0), CB_ERR);
  SendDlgItemMessageW(dialog, 1000, CB_SETCURSEL, 1, 0);  // silent
  platform::dialog::choose(GetDlgItem(dialog, 1000), 2);
  EXPECT_EQ(SendDlgItemMessageW(dialog, 1000, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(view_of(GetDlgItem(dialog, 1000)).items[2], "羽");
  char16_t item[8];
  EXPECT_EQ(SendDlgItemMessageW(dialog, 1000, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item)), 1);
  EXPECT_EQ(std::u16string(item), u"歌");
  const std::vector<std::string> expected = {
      "command 1007/768", "command 1007/768", "hscroll 5/12", "hscroll 5/13", "hscroll 4/13", "hscroll 8/0",
      "hscroll 2/10",     "hscroll 8/0",      "command 1006/0", "command 1000/1"};
  EXPECT_EQ(g_seen, expected);
  DestroyWindow(dialog);
}

int g_list_position = 0;
INT_PTR list_procedure(HWND window, UINT message, WPARAM w_param, LPARAM) {
  if (message == WM_VSCROLL && LOWORD(w_param) == SB_THUMBTRACK) {
    const int d = HIWORD(w_param) - g_list_position;
    g_list_position += d;
    ScrollWindow(window, 0, -d, nullptr, nullptr);
  }
  return FALSE;
}

TEST_F(Dialogs, ChildRowsInAScrollingListMoveWithScrollWindow) {
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, record_procedure, 0);
  HWND list = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(126), dialog, list_procedure, 0);
  ASSERT_NE(list, nullptr);
  std::vector<HWND> rows;
  for (int i = 0; i < 3; ++i) {
    HWND row = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2004), list, record_procedure, 0);
    ASSERT_NE(row, nullptr);
    RECT r{};
    GetClientRect(row, &r);
    SetWindowPos(row, nullptr, 0, i * r.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    rows.push_back(row);
  }
  EXPECT_EQ(GetParent(rows[0]), list);
  EXPECT_NE(GetDlgItem(rows[0], 10000), nullptr);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 3 * 79, 100, 0, 0};
  SetScrollInfo(list, SB_VERT, &info, TRUE);
  platform::dialog::scroll(list, SB_THUMBTRACK, 60);
  RECT r{};
  GetWindowRect(rows[1], &r);
  POINT corner{r.left, r.top};
  ScreenToClient(list, &corner);
  EXPECT_EQ(corner.y, 79 - 60);
  DestroyWindow(dialog);
  EXPECT_FALSE(IsWindow(list));  // children go with their parent
  EXPECT_FALSE(IsWindow(rows[0]));
}

void end_with_ok(HWND dialog) {
  EXPECT_TRUE(IsWindowVisible(dialog));
  platform::dialog::click(GetDlgItem(dialog, 1006));
  SendMessageW(dialog, WM_CLOSE, 0, 0);  // the close box is Cancel
}

INT_PTR modal_procedure(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param) {
  record_procedure(dialog, message, w_param, l_param);
  if (message == WM_COMMAND && (LOWORD(w_param) == IDOK || LOWORD(w_param) == IDCANCEL || LOWORD(w_param) == IDABORT)) {
    EndDialog(dialog, LOWORD(w_param) == IDCANCEL ? 42 : LOWORD(w_param));
    return TRUE;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(Dialogs, ModalDialogRunsUntilEndDialog) {
  // Without a display or a hook there is nobody to answer it; a missing template is said first.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, modal_procedure, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), nullptr, modal_procedure, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  platform::dialog::set_modal_hook(end_with_ok);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, modal_procedure, 0), 42);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), nullptr, modal_procedure, 0), -1);
  platform::dialog::set_modal_hook(nullptr);
  const std::vector<std::string> expected = {"init", "command 1006/0", "command 2/0"};
  EXPECT_EQ(g_seen, expected);
}

// The control a key goes to (0: the dialog itself) and the key.
int g_key_control = 0;
unsigned g_key = 0;
void press_then_wait(HWND dialog) {
  HWND target = g_key_control == 0 ? dialog : GetDlgItem(dialog, g_key_control);
  platform::dialog::press_key(target, 'A');  // not the dialog manager's: it goes on to the control
  platform::dialog::press_key(target, g_key);
  // Ends the dialog (with IDABORT) only when the key did not.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDABORT, 0), 0);
}

TEST_F(Dialogs, EscapeCancelsAndEnterPressesTheDefaultButtonWhereverTheKeyGoes) {
  const struct {
    int control;
    unsigned key;
    INT_PTR result;
    const char* command;
  } rows[] = {
      {1007, platform::VK_ESCAPE, 42, "command 2/0"},  // in the count edit
      {0, platform::VK_ESCAPE, 42, "command 2/0"},
      {1007, platform::VK_RETURN, 1, "command 1/0"},  // OK is the template's default push button
      {1006, platform::VK_RETURN, 1, "command 1/0"},  // a check box presses the default too
      {2, platform::VK_RETURN, 42, "command 2/0"},     // a push button with the key presses itself
  };
  platform::dialog::set_modal_hook(press_then_wait);
  for (const auto& row : rows) {
    g_seen.clear();
    g_key_control = row.control;
    g_key = row.key;
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, modal_procedure, 0), row.result)
        << row.control << " " << row.key;
    const std::vector<std::string> expected = {"init", row.command};
    EXPECT_EQ(g_seen, expected) << row.control << " " << row.key;
  }
  platform::dialog::set_modal_hook(nullptr);
}

TEST_F(Dialogs, TheWheelScrollsTheListUnderItALineANotch) {
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2003), nullptr, record_procedure, 0);
  HWND list = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(126), dialog, record_procedure, 0);
  HWND row = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(2004), list, record_procedure, 0);
  ASSERT_NE(row, nullptr);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 400, 100, 0, 0};
  SetScrollInfo(list, SB_VERT, &info, TRUE);
  g_seen.clear();
  // Over a row's check box and over its track bar, which does not take the wheel: the list's.
  platform::dialog::turn_wheel(GetDlgItem(row, 10000), -2);
  platform::dialog::turn_wheel(GetDlgItem(row, 1003), 1);
  platform::dialog::turn_wheel(list, 0);
  const std::vector<std::string> expected = {"vscroll 1/0", "vscroll 1/0", "vscroll 8/0", "vscroll 0/0", "vscroll 8/0"};
  EXPECT_EQ(g_seen, expected);
  EXPECT_EQ(SendDlgItemMessageW(row, 1003, TBM_GETPOS, 0, 0), 0);
  // Outside the list nothing scrolls: the dialog has no scroll bar.
  g_seen.clear();
  platform::dialog::turn_wheel(GetDlgItem(dialog, 1001), -1);
  EXPECT_TRUE(g_seen.empty());
  DestroyWindow(dialog);
}

int box_hook(HWND, const char* text, const char* caption, UINT type) {
  g_seen.push_back(std::string(caption) + ": " + text + " " + std::to_string(type));
  return IDRETRY;
}

TEST_F(Dialogs, MessageBoxesGoToTheHookElseAnswerTheDefaultButton) {
  EXPECT_EQ(platform::set_message_box_hook(box_hook), nullptr);
  EXPECT_EQ(MessageBoxW(nullptr, u"Failure to initialize FreeImage (::dorv::init_dorv)",
                        u"FreeImage_Initialise failure", MB_ICONWARNING),
            IDRETRY);
  EXPECT_EQ(g_seen.back(), "FreeImage_Initialise failure: Failure to initialize FreeImage (::dorv::init_dorv) 48");
  platform::set_message_box_hook(nullptr);
  const struct {
    UINT type;
    int answer;
  } rows[] = {{MB_OK, IDOK},         {MB_YESNO, IDYES},  {MB_YESNO | MB_DEFBUTTON2, IDNO},
              {MB_OKCANCEL, IDOK},   {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
              {MB_RETRYCANCEL | MB_DEFBUTTON3, IDCANCEL}};
  ::testing::internal::CaptureStderr();
  for (const auto& row : rows) EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", row.type), row.answer);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("caption: text"), std::string::npos);
}

TEST_F(Dialogs, InputBlockingNeedsADisplay) {
  SetLastError(0);
  EXPECT_FALSE(BlockInput(TRUE));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
