// The settings dialog: one row per character (on/off and speed) in a scrolling list, the number
// of characters (track bar and edit kept in step), the background music switch and the song.
// Every change goes to the preference store at once, which rewrites the file; OK and Cancel only
// close the dialog.
#pragma once

#include "platform/dialog/dialog.h"

// Templates and control ids.
constexpr unsigned settings_dialog_template = 2003;
constexpr unsigned character_list_template = 126;
constexpr unsigned character_row_template = 2004;
constexpr int list_area_id = 3004;
constexpr int count_trackbar_id = 1001;
constexpr int count_edit_id = 1007;
constexpr int music_check_id = 1006;
constexpr int song_combo_id = 1000;
constexpr int row_trackbar_id = 1003;
constexpr int row_check_id = 10000;

// The dialog's state (one dialog per process).
struct settings_dialog_state {
  bool settings_dialog_ready = false;
  int character_list_height = 0;    // the rows' heights together: the list's scroll range, in pixels
  int character_list_page = 0;      // the list's client height
  int character_list_position = 0;  // the list's scroll position
  HWND list = nullptr;
};
settings_dialog_state& settings_dialog();

INT_PTR ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param);
INT_PTR character_list_dialog_proc(HWND list, UINT message, WPARAM w_param, LPARAM l_param);
INT_PTR character_row_dialog_proc(HWND row, UINT message, WPARAM w_param, LPARAM l_param);

// The count track bar moved to position (≤ 0: read it from the track bar).
void on_character_count_scroll(HWND dialog, bool apply, int position);
// Keeps the count edit and the track bar in step with the stored number; from_edit: the user
// typed into the edit.
void sync_character_count_edit(HWND dialog, bool from_edit);
