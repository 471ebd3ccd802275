// The settings dialog's three procedures (see settings_dialog.h).
#include "skiplets/settings_dialog.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/debug/debug.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/resources/resources.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "skiplets/preference.h"
#include "text/str.h"

namespace {

// Fills the settings dialog from the preference store and writes each change back as it is made,
// so closing the dialog has nothing left to save or undo. The main procedure resets the shared
// dialog state, creates the application, builds a child list with one row dialog per character,
// and only then lets other messages through. Rows find their character through two parallel arrays
// in the application. The store is null until the application exists, and the handlers check for
// that.
preference* store() { return g_app != nullptr ? g_app->prefs.get() : nullptr; }

LRESULT send(HWND dialog, int id, UINT message, WPARAM w_param = 0, LPARAM l_param = 0) {
  return SendDlgItemMessageW(dialog, id, message, w_param, l_param);
}

std::string item_text(HWND dialog, int id) {
  // The zeroed buffer gives an empty text when the call fails; longer texts are cut at 255 bytes.
  char text[256] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// The C library's atoi without its overflow: leading blanks, a sign, digits; 0 when there are none.
long long leading_integer(const std::string& text) {
  const std::string_view digits = str::trim_left(text, str::c_spaces);
  if (digits.empty()) return 0;
  // The blanks trimmed are the difference of the two lengths: for two blanks and "12" it is 4 - 2
  // = 2, the index of the first digit.
  std::size_t i = text.size() - digits.size();
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  long long n = 0;
  // The cap leaves room for the next multiplication by ten however many digits follow, and is
  // still far above the dialog's limits, so the callers' clamping is unaffected.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = std::min(n * 10 + (text[i] - '0'), 1LL << 40);
  return negative ? -n : n;
}

int row_index(HWND row) {
  if (g_app == nullptr) return -1;
  for (int i = 0; i < g_app->row_windows.get_count(); ++i) {
    // A row's window is added just before its character, so a window without a partner yet is
    // answered with -1, like an unknown one.
    if (g_app->row_windows[i] == row) return i < g_app->row_characters.get_count() ? i : -1;
  }
  return -1;
}

void fill_rows(HWND dialog, preference& prefs) {
  settings_dialog_state& s = settings_dialog();
  s.list = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(character_list_template), dialog, character_list_dialog_proc, 0);
  OutputDebugStringA("created\n");
  // Rows of an earlier dialog of this process are gone with it.
  g_app->row_windows.remove_all();
  g_app->row_characters.remove_all();
  if (s.list == nullptr) return;
  int y = 0;
  const smart_pointer_array<character> characters = prefs.characters_by_friendly_order();
  for (int i = 0; i < characters.get_count(); ++i) {
    character* c = characters[i].get();
    HWND row = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(character_row_template), s.list, character_row_dialog_proc, 0);
    // A row that could not be created is left out of both arrays and takes no height, so the
    // indexes stay parallel and no gap shows.
    if (row == nullptr) continue;
    g_app->row_windows.add(row);
    g_app->row_characters.add(c);
    SetWindowPos(row, nullptr, 0, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const std::u16string label = platform::utf16_of_utf8(c->friendly_name.c_str());
    SetDlgItemTextW(row, row_check_id, label.c_str());
    CheckDlgButton(row, row_check_id, prefs.is_active(c->name.c_str()) ? BST_CHECKED : BST_UNCHECKED);
    // The range is set before the position because a trackbar forces a position into the range it
    // has at that moment.
    send(row, row_trackbar_id, TBM_SETRANGE, FALSE, MAKELONG(min_velocity, max_velocity));
    // Only the inner marks, 1 to 9, are set here; a trackbar draws the marks at its two ends by
    // itself.
    for (int tic = min_velocity + 1; tic < max_velocity; ++tic) send(row, row_trackbar_id, TBM_SETTIC, 0, tic);
    send(row, row_trackbar_id, TBM_SETPOS, TRUE, prefs.get_velocity(c->name.c_str()));
    RECT client{};
    GetClientRect(row, &client);
    y += client.bottom - client.top;
  }
  // Must be stored before the list is resized below, since the list's WM_SIZE handler takes its
  // scroll range from it.
  s.character_list_height = y;
  // Exactly over the hidden area the template marks for it; this sends the list its first WM_SIZE.
  RECT area{};
  GetWindowRect(GetDlgItem(dialog, list_area_id), &area);
  // Window rectangles come in screen coordinates, while a child is placed in its parent's client
  // coordinates, so both corners are converted.
  POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
  ScreenToClient(dialog, &corners[0]);
  ScreenToClient(dialog, &corners[1]);
  MoveWindow(s.list, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y, TRUE);
}

void init_dialog(HWND dialog) {
  // Has to come first: the store is reached through the application this creates.
  create_app();
  preference* prefs = store();
  if (prefs == nullptr) return;
  fill_rows(dialog, *prefs);
  for (int i = 0; i < prefs->song_count(); ++i) {
    const std::u16string name = platform::utf16_of_utf8(prefs->song_name(i).c_str());
    // Added in display order, because the combo's selection index is later used directly as the
    // song's position.
    send(dialog, song_combo_id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  send(dialog, song_combo_id, CB_SETCURSEL, static_cast<WPARAM>(prefs->get_current_music()));
  send(dialog, count_trackbar_id, TBM_SETRANGE, FALSE, MAKELONG(min_characters, max_characters));
  for (int tic = min_characters + 1; tic < max_characters; ++tic) send(dialog, count_trackbar_id, TBM_SETTIC, 0, tic);
  const int count = prefs->get_number_of_characters();
  if (send(dialog, count_trackbar_id, TBM_GETPOS) != count) send(dialog, count_trackbar_id, TBM_SETPOS, TRUE, count);
  // Setting the text raises EN_CHANGE, which the dialog procedure ignores at this point because
  // the ready flag is not set yet.
  sync_character_count_edit(dialog, false);
  CheckDlgButton(dialog, music_check_id, prefs->get_background_music() ? BST_CHECKED : BST_UNCHECKED);
}

void scroll_list(HWND list, int d) {
  settings_dialog_state& s = settings_dialog();
  if (d == 0) return;
  // The position is not checked here; callers pass a distance that keeps it between 0 and the
  // largest scroll position.
  s.character_list_position += d;
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, s.character_list_position, 0};
  SetScrollInfo(list, SB_VERT, &info, TRUE);
  // The sign turns round because the content moves against the scroll position: a d of 20 shifts
  // the rows 20 pixels up.
  ScrollWindow(list, 0, -d, nullptr, nullptr);
}

}  // namespace

settings_dialog_state& settings_dialog() {
  static settings_dialog_state state;
  return state;
}

INT_PTR ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param) {
  settings_dialog_state& s = settings_dialog();
  if (message == WM_INITDIALOG) {
    // The state is static and outlives a dialog, so values of an earlier one, its ready flag
    // included, are cleared before filling.
    s = settings_dialog_state{};
    try {
      init_dialog(dialog);
    } catch (...) {
      // The dialog still opens; whatever was filled stays.
    }
    s.settings_dialog_ready = true;
    return TRUE;
  }
  // Ignores what arrives before or during the filling; otherwise the notifications raised by
  // filling the controls would be taken for the user's changes.
  if (!s.settings_dialog_ready) return FALSE;
  preference* prefs = store();
  switch (message) {
    case WM_HSCROLL: {
      const int code = LOWORD(w_param);
      int position = 0;
      if (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) {
        position = HIWORD(w_param);
      } else if (code == TB_ENDTRACK) {
        // The end of a track carries no position, so -1 tells the handler to ask the trackbar
        // itself. Arrow and page steps, refused below, are picked up by this message as well.
        position = -1;
      } else {
        return FALSE;
      }
      if (reinterpret_cast<HWND>(l_param) == GetDlgItem(dialog, count_trackbar_id)) {
        on_character_count_scroll(dialog, true, position);
      }
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(w_param);
      const WORD code = HIWORD(w_param);
      if (id == IDOK || id == IDCANCEL) {
        // OK and Cancel do the same, as changes are stored the moment they are made.
        EndDialog(dialog, id);
      } else if (prefs == nullptr) {
      } else if (id == song_combo_id && code == CBN_SELCHANGE) {
        const auto chosen = static_cast<int>(send(dialog, song_combo_id, CB_GETCURSEL));
        // The combo answers a negative number when nothing is selected.
        if (chosen >= 0) {
          prefs->set_current_music(chosen);
          // The position is read back from the store so that the player gets one within the song
          // list.
          if (prefs->get_background_music()) g_app->play_music(prefs->get_current_music());
        }
      } else if (id == count_edit_id && code == EN_CHANGE) {
        sync_character_count_edit(dialog, true);
      } else if (id == music_check_id && code == BN_CLICKED) {
        const bool on = IsDlgButtonChecked(dialog, music_check_id) == BST_CHECKED;
        prefs->set_background_music(on);
        if (on) {
          g_app->play_music(prefs->get_current_music());
        } else {
          g_app->stop_music();
        }
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void on_character_count_scroll(HWND dialog, bool apply, int position) {
  preference* prefs = store();
  if (prefs == nullptr) return;
  // Zero lies below the smallest count, so it too means asking the trackbar.
  if (position <= 0) position = static_cast<int>(send(dialog, count_trackbar_id, TBM_GETPOS));
  position = std::clamp(position, min_characters, max_characters);
  // While the thumb is dragged, the same position can come many times; leaving here avoids writing
  // the file for each of them.
  if (position == prefs->get_number_of_characters()) return;
  if (apply) {
    // Stored first, because the edit box is then refreshed from the store.
    prefs->set_number_of_characters(position);
    sync_character_count_edit(dialog, false);
  } else {
    // A change that is not to be applied is undone on the trackbar.
    send(dialog, count_trackbar_id, TBM_SETPOS, TRUE, prefs->get_number_of_characters());
  }
}

void sync_character_count_edit(HWND dialog, bool from_edit) {
  preference* prefs = store();
  if (prefs == nullptr) return;
  const std::string text = item_text(dialog, count_edit_id);
  if (!from_edit) {
    const std::string stored = std::to_string(prefs->get_number_of_characters());
    // Writing the text raises EN_CHANGE and leads back into this function, so an equal text is
    // left alone; that ends the exchange between the box and the store.
    if (text != stored) SetDlgItemTextA(dialog, count_edit_id, stored.c_str());
    return;
  }
  const long long n = leading_integer(text);
  // "35" becomes 20, and a text without digits reads as 0 and becomes 1.
  const int c = static_cast<int>(std::clamp<long long>(n, min_characters, max_characters));
  if (c != prefs->get_number_of_characters()) {
    prefs->set_number_of_characters(c);
    if (send(dialog, count_trackbar_id, TBM_GETPOS) != c) send(dialog, count_trackbar_id, TBM_SETPOS, TRUE, c);
  }
  // Rewrites what does not show the stored count: "35" turns into "20" and "07" into "7". An empty
  // box is left empty so that a new number can be typed, although the store holds 1 meanwhile.
  if (!text.empty() && (n < min_characters || n > max_characters || text != std::to_string(n))) {
    sync_character_count_edit(dialog, false);
    const auto length = static_cast<LPARAM>(item_text(dialog, count_edit_id).size());
    // Replacing the text moves the caret to the start, so it is put back at the end for typing to
    // go on.
    send(dialog, count_edit_id, EM_SETSEL, static_cast<WPARAM>(length), length);
  }
}

INT_PTR character_row_dialog_proc(HWND row, UINT message, WPARAM w_param, LPARAM) {
  // Other messages get -1 and stop below. So do those sent while the row is being created, since
  // it is not in the array yet, and its initial state is not saved as a change.
  const int index = message == WM_HSCROLL || message == WM_COMMAND ? row_index(row) : -1;
  preference* prefs = store();
  if (index < 0 || prefs == nullptr) return FALSE;
  const character* c = g_app->row_characters[index].get();
  if (c == nullptr) return FALSE;
  // Waits for the end of the movement, so a drag writes the file once and not at each step.
  if (message == WM_HSCROLL && LOWORD(w_param) == TB_ENDTRACK) {
    prefs->set_velocity(c->name.c_str(), static_cast<int>(send(row, row_trackbar_id, TBM_GETPOS)));
  } else if (message == WM_COMMAND && LOWORD(w_param) == row_check_id && HIWORD(w_param) == BN_CLICKED) {
    prefs->set_active(c->name.c_str(), IsDlgButtonChecked(row, row_check_id) == BST_CHECKED);
  }
  return FALSE;
}

INT_PTR character_list_dialog_proc(HWND list, UINT message, WPARAM w_param, LPARAM l_param) {
  settings_dialog_state& s = settings_dialog();
  switch (message) {
    case WM_INITDIALOG:
      s.character_list_position = 0;
      return FALSE;
    case WM_SIZE: {
      s.character_list_page = HIWORD(static_cast<std::uintptr_t>(l_param));
      // The rows stay where the scroll bar says: a taller page may move them back down.
      const int largest = std::max(0, s.character_list_height - s.character_list_page);
      // With rows 400 high, a page of 300 and a position of 150, the largest position is 100, and
      // the list scrolls by -50.
      const int position = std::clamp(s.character_list_position, 0, largest);
      SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, s.character_list_height,
                      static_cast<UINT>(std::max(0, s.character_list_page)), s.character_list_position, 0};
      SetScrollInfo(list, SB_VERT, &info, TRUE);
      // The range and page had to be set first, because the bar limits a new position by them.
      scroll_list(list, position - s.character_list_position);
      return FALSE;
    }
    case WM_VSCROLL: {
      // The largest scroll position; zero or negative when all rows fit, and then the downward
      // cases do nothing.
      const int x = s.character_list_height - s.character_list_page;
      const int p = s.character_list_position;
      const int request = LOWORD(w_param);
      int d = 0;
      switch (request) {
        case SB_LINEUP:
        case SB_PAGEUP: {
          // Rows 1000 high in a page of 400 leave 600 to scroll: a line step is 30 and a page step
          // 60. The floor of 5 keeps short lists moving, where the division could give 0.
          const int step = std::max(5, x / (request == SB_LINEUP ? 20 : 10));
          // The step is cut to the distance left, so the list stops exactly at the top.
          if (p > 0) d = -std::min(step, p);
          break;
        }
        case SB_LINEDOWN:
        case SB_PAGEDOWN: {
          const int step = std::max(5, x / (request == SB_LINEDOWN ? 20 : 10));
          if (p < x) d = std::min(step, x - p);
          break;
        }
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
          // The bar reports where the thumb is, so the distance is that place, limited to the
          // valid range, less the present position.
          d = std::clamp(static_cast<int>(HIWORD(w_param)), 0, std::max(0, x)) - p;
          break;
        default:
          break;
      }
      scroll_list(list, d);
      return FALSE;
    }
    default:
      return FALSE;
  }
}
