// The settings dialog on the headless dialog model, driven as a person would: opening it writes
// nothing; unticking a character, moving its speed, changing the count and the song each rewrite
// the file, which then differs from the defaults by exactly those changes; the count edit and
// track bar stay in step; the character list scrolls by the steps the dialog promises and keeps
// its rows where its scroll bar says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>

#include "multithreading/thread.h"
#include "platform/dialog/dialog.h"
#include "platform/resources/resources.h"
#include "platform/user/display.h"
#include "platform/user/keyboard.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "skiplets/preference.h"
#include "skiplets/settings_dialog.h"
#include "skiplets_test_home.h"

namespace {

using platform::dialog::view_of;

const bool headless = (::setenv("ZELQ_DISPLAY", "headless", 1), ::setenv("ZELQ_AUDIO", "null", 1), true);

std::string text_of(HWND control) { return view_of(control).text; }

// The row of a character by its name.
HWND row_of(const char* name) {
  for (int i = 0; i < g_app->row_characters.get_count(); ++i) {
    if (g_app->row_characters[i]->name == name) return g_app->row_windows[i];
  }
  return nullptr;
}

property_set read_json(const std::string& text) {
  property_set set;
  EXPECT_TRUE(preference_settings::read_settings(set, text.c_str(), static_cast<strsize>(text.size()))) << text;
  return set;
}

// Every setting of a preference text, one line each, for comparing two texts by value.
std::vector<std::string> values_of(const std::string& text) {
  property_set set = read_json(text);
  std::vector<std::string> out;
  for (const char* key : {"NumberOfCharacters", "CurrentMusic"}) out.push_back(std::string(key) + "=" + std::to_string(set[key].int32()));
  out.push_back(std::string("BackgroundMusic=") + (set["BackgroundMusic"].get_bool() ? "1" : "0"));
  for (const property* c : set["character"].propset()) {
    property_set& own = const_cast<property*>(c)->propset();
    out.push_back(c->name().to_string().c_str() + std::string(" Active=") + (own["Active"].get_bool() ? "1" : "0") +
                  " velocity=" + std::to_string(own["velocity"].int32()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(out));
  return out;
}

struct run_state {
  std::function<void(HWND)> drive;
};
run_state g_run;
void hook(HWND dialog) {
  g_run.drive(dialog);
}

class SettingsDialog : public skiplets_test::private_home {
 protected:
  void SetUp() override {
    private_home::SetUp();
    if (g_app != nullptr) reset_to_defaults(*g_app->prefs);
  }
  INT_PTR run(std::function<void(HWND)> drive) {
    g_run.drive = std::move(drive);
    platform::dialog::set_modal_hook(hook);
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(settings_dialog_template), nullptr,
                                           ScreenSaverConfigureDialog, 0);
    platform::dialog::set_modal_hook(nullptr);
    return result;
  }
};

TEST_F(SettingsDialog, ChangesReachTheFileAsTheyAreMadeAndTheControlsFollow) {
  ASSERT_TRUE(headless);
  const std::string defaults = preference_settings::resource_text(default_preferences_resource_id).c_str();
  const INT_PTR result = run([&](HWND dialog) {
    ASSERT_NE(g_app, nullptr);
    // Opened: the controls show the defaults, and nothing is on disk.
    EXPECT_EQ(g_app->row_windows.get_count(), 30);
    EXPECT_STREQ(text_of(GetDlgItem(row_of("Speedy"), row_check_id)).c_str(), "Speedy Plinket");
    EXPECT_EQ(view_of(GetDlgItem(row_of("Baby"), row_check_id)).check, BST_UNCHECKED);
    EXPECT_EQ(view_of(GetDlgItem(row_of("Duck"), row_trackbar_id)).position, 5);
    EXPECT_EQ(view_of(GetDlgItem(row_of("Duck"), row_trackbar_id)).tics.size(), 9u);
    EXPECT_EQ(text_of(GetDlgItem(dialog, count_edit_id)), "20");
    EXPECT_EQ(view_of(GetDlgItem(dialog, count_trackbar_id)).position, 20);
    const auto songs = view_of(GetDlgItem(dialog, song_combo_id));
    EXPECT_EQ(songs.items, (std::vector<std::string>{"Plinket Song", "Plinket Melody", "Baby Plinket", "Wings"}));
    EXPECT_EQ(songs.selection, 1);
    EXPECT_EQ(view_of(GetDlgItem(dialog, music_check_id)).check, BST_CHECKED);
    EXPECT_FALSE(std::filesystem::exists(preference_file()));

    platform::dialog::click(GetDlgItem(row_of("Duck"), row_check_id));
    platform::dialog::drag_trackbar(GetDlgItem(row_of("Duck"), row_trackbar_id), {6, 8});
    platform::dialog::drag_trackbar(GetDlgItem(dialog, count_trackbar_id), {16, 13});
    EXPECT_EQ(text_of(GetDlgItem(dialog, count_edit_id)), "13");
    platform::dialog::choose(GetDlgItem(dialog, song_combo_id), 3);
    EXPECT_EQ(g_app->prefs->get_current_music(), 3);
    // Another control's notification code 1 is not a song choice.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(count_edit_id, CBN_SELCHANGE), 0);
    EXPECT_EQ(g_app->prefs->get_current_music(), 3);
    platform::dialog::click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(difference(values_of(defaults), values_of(read_preferences())),
            (std::vector<std::string>{"CurrentMusic=3", "Duck Active=0 velocity=8", "NumberOfCharacters=13"}));

  // Cancel after changes keeps them; the dialog undoes nothing.
  const std::string before = read_preferences();
  EXPECT_EQ(run([](HWND dialog) { platform::dialog::click(GetDlgItem(dialog, IDCANCEL)); }), IDCANCEL);
  EXPECT_EQ(read_preferences(), before);
}

TEST_F(SettingsDialog, TheCountEditAndTrackBarStayInStep) {
  run([&](HWND dialog) {
    HWND edit = GetDlgItem(dialog, count_edit_id);
    HWND bar = GetDlgItem(dialog, count_trackbar_id);
    const struct {
      const char* typed;
      int stored;
      const char* shown;
    } rows[] = {{"", 1, ""}, {"abc", 1, "1"}, {"25", 20, "20"}, {"07", 7, "7"}, {"7a", 7, "7"},
                {"-4", 1, "1"}, {"99999999999999", 20, "20"}, {"12", 12, "12"}};
    for (const auto& row : rows) {
      platform::dialog::type_text(edit, row.typed);
      EXPECT_EQ(g_app->prefs->get_number_of_characters(), row.stored) << row.typed;
      EXPECT_EQ(text_of(edit), row.shown) << row.typed;
      EXPECT_EQ(view_of(bar).position, row.stored) << row.typed;
      if (std::string(row.shown) != row.typed) {
        EXPECT_EQ(view_of(edit).caret_start, static_cast<int>(std::string(row.shown).size())) << row.typed;
      }
    }
    EXPECT_EQ(read_json(read_preferences())["NumberOfCharacters"].int32(), 12);
    platform::dialog::click(GetDlgItem(dialog, IDCANCEL));
  });
}

TEST_F(SettingsDialog, TheMusicSwitchStopsAndStartsTheChosenSong) {
  run([&](HWND dialog) {
    ASSERT_TRUE(g_app->prefs->get_background_music());
    // Music off: the playing thread is asked to quit, and choosing a song only stores it.
    platform::dialog::click(GetDlgItem(dialog, music_check_id));
    ASSERT_TRUE(g_app->music_thread.is_set());
    EXPECT_FALSE(g_app->music_thread->get_run());
    ::thread* stopped = g_app->music_thread.get();
    platform::dialog::choose(GetDlgItem(dialog, song_combo_id), 2);
    EXPECT_EQ(g_app->music_thread.get(), stopped);
    EXPECT_EQ(g_app->prefs->get_current_music(), 2);
    // Music on: a new thread plays the chosen song.
    platform::dialog::click(GetDlgItem(dialog, music_check_id));
    EXPECT_NE(g_app->music_thread.get(), stopped);
    EXPECT_TRUE(g_app->music_thread->get_run());
    EXPECT_STREQ(read_json(read_preferences())["BackgroundMusic"].get_string().c_str(), "1");
    platform::dialog::click(GetDlgItem(dialog, IDCANCEL));
  });
}

TEST_F(SettingsDialog, TheCharacterListScrollsByItsStepsAndKeepsItsRows) {
  run([&](HWND dialog) {
    settings_dialog_state& s = settings_dialog();
    ASSERT_NE(s.list, nullptr);
    RECT row{};
    GetClientRect(g_app->row_windows[0], &row);
    EXPECT_EQ(s.character_list_height, 30 * row.bottom);
    RECT list{};
    GetClientRect(s.list, &list);
    EXPECT_EQ(s.character_list_page, list.bottom);
    const int x = s.character_list_height - s.character_list_page;
    auto top_of_first_row = [&] {
      RECT r{};
      GetWindowRect(g_app->row_windows[0], &r);
      POINT corner{r.left, r.top};
      ScreenToClient(s.list, &corner);
      return corner.y;
    };
    platform::dialog::scroll(s.list, SB_LINEUP, 0);
    EXPECT_EQ(s.character_list_position, 0);
    platform::dialog::scroll(s.list, SB_LINEDOWN, 0);
    EXPECT_EQ(s.character_list_position, std::max(5, x / 20));
    platform::dialog::scroll(s.list, SB_PAGEDOWN, 0);
    EXPECT_EQ(s.character_list_position, std::max(5, x / 20) + std::max(5, x / 10));
    EXPECT_EQ(top_of_first_row(), -s.character_list_position);
    platform::dialog::scroll(s.list, SB_THUMBTRACK, x - 3);
    platform::dialog::scroll(s.list, SB_LINEDOWN, 0);
    EXPECT_EQ(s.character_list_position, x) << "the last step stops at the end";
    EXPECT_EQ(GetScrollPos(s.list, SB_VERT), x);
    // A resize keeps the rows where the scroll bar says they are.
    SendMessageW(s.list, WM_SIZE, 0, MAKELPARAM(list.right, list.bottom + 100));
    EXPECT_EQ(s.character_list_position, x - 100);
    EXPECT_EQ(top_of_first_row(), -s.character_list_position);
    EXPECT_EQ(GetScrollPos(s.list, SB_VERT), s.character_list_position);
    platform::dialog::click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_FALSE(std::filesystem::exists(preference_file())) << "scrolling stores nothing";
}

TEST_F(SettingsDialog, EscapeCancelsEnterPressesOkAndTheWheelScrollsTheCharacterList) {
  EXPECT_EQ(run([&](HWND dialog) {
              settings_dialog_state& s = settings_dialog();
              const int line = std::max(5, (s.character_list_height - s.character_list_page) / 20);
              // Over a row's speed track bar: the list scrolls, the speed stays.
              HWND speed = GetDlgItem(row_of("Duck"), row_trackbar_id);
              platform::dialog::turn_wheel(speed, -2);
              EXPECT_EQ(s.character_list_position, 2 * line);
              EXPECT_EQ(view_of(speed).position, 5);
              platform::dialog::turn_wheel(GetDlgItem(row_of("Speedy"), row_check_id), 1);
              EXPECT_EQ(s.character_list_position, line);
              EXPECT_EQ(GetScrollPos(s.list, SB_VERT), line);
              platform::dialog::type_text(GetDlgItem(dialog, count_edit_id), "7");
              platform::dialog::press_key(GetDlgItem(dialog, count_edit_id), platform::VK_ESCAPE);
              // OK only when the key did not end it.
              PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }),
            IDCANCEL);
  // Escape is Cancel, which keeps what was changed.
  EXPECT_EQ(g_app->prefs->get_number_of_characters(), 7);
  const std::vector<std::string> stored = values_of(read_preferences());
  EXPECT_NE(std::find(stored.begin(), stored.end(), "NumberOfCharacters=7"), stored.end());
  EXPECT_EQ(run([](HWND dialog) {
              platform::dialog::press_key(GetDlgItem(dialog, count_edit_id), platform::VK_RETURN);
              PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }),
            IDOK);
}

// The dialog's own loop, for a key pressed inside the modal hook.
void pump(HWND dialog) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

TEST_F(SettingsDialog, TabBringsTheFocusedRowIntoViewAndSpaceTicksTheRowInView) {
  run([&](HWND dialog) {
    settings_dialog_state& s = settings_dialog();
    RECT list{};
    GetClientRect(s.list, &list);
    ASSERT_LT(list.bottom, s.character_list_height) << "the list must be taller than its area";
    // The row holding the focus (-1 outside the list), and whether all of it is in view.
    auto focused_row = [&] {
      for (int i = 0; i < g_app->row_windows.get_count(); ++i) {
        if (GetParent(GetFocus()) == g_app->row_windows[i]) return i;
      }
      return -1;
    };
    auto in_view = [&](int row) {
      RECT r{};
      GetWindowRect(g_app->row_windows[row], &r);
      POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
      ScreenToClient(s.list, &corners[0]);
      ScreenToClient(s.list, &corners[1]);
      return corners[0].y >= 0 && corners[1].y <= list.bottom;
    };
    auto tab = [&] {
      platform::dialog::press_key(GetFocus(), platform::VK_TAB);
      pump(dialog);
    };
    // Down to the seventh row's check box, far below the rows first in view.
    const int rows = g_app->row_windows.get_count();
    for (int i = 0; i < 4 * rows && (focused_row() != 6 || GetDlgCtrlID(GetFocus()) != row_check_id); ++i) tab();
    ASSERT_EQ(focused_row(), 6);
    EXPECT_TRUE(in_view(6)) << "the list did not follow the focus to row 7";
    EXPECT_GT(s.character_list_position, 0);
    EXPECT_EQ(GetScrollPos(s.list, SB_VERT), s.character_list_position);
    // Space unticks the character the user sees.
    HWND box = GetFocus();
    const std::string name = g_app->row_characters[6]->name.c_str();
    const bool was = g_app->prefs->is_active(name.c_str());
    platform::dialog::press_key(box, platform::VK_SPACE);
    pump(dialog);
    EXPECT_NE(g_app->prefs->is_active(name.c_str()), was);
    EXPECT_EQ(view_of(box).check, was ? BST_UNCHECKED : BST_CHECKED);
    // Once around every control: each row the focus reaches is in view, down to the last and
    // back up to the first after the buttons.
    std::vector<bool> reached(static_cast<std::size_t>(rows));
    for (int i = 0; i < 2 * rows + 6; ++i) {
      tab();
      const int row = focused_row();
      if (row < 0) continue;
      reached[static_cast<std::size_t>(row)] = true;
      EXPECT_TRUE(in_view(row)) << "row " << row + 1 << " has the focus out of sight";
    }
    EXPECT_EQ(std::count(reached.begin(), reached.end(), true), rows);
    ASSERT_EQ(focused_row(), 6);
    // Shift+Tab goes back: to the first row's check box (12 steps), round to Cancel and over
    // the six controls under the list to the last row's speed, the list at its end.
    platform::set_headless_key_down(VK_SHIFT, true);
    for (int i = 0; i < 12 + 1 + 6; ++i) tab();
    platform::set_headless_key_down(VK_SHIFT, false);
    EXPECT_EQ(focused_row(), rows - 1);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), row_trackbar_id);
    EXPECT_TRUE(in_view(rows - 1));
    EXPECT_EQ(s.character_list_position, s.character_list_height - s.character_list_page);
    platform::dialog::click(GetDlgItem(dialog, IDCANCEL));
  });
}

}  // namespace
