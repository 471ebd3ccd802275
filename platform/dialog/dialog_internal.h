// What the dialog model and its GTK widgets share: the state of controls and dialogs.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/user/window_internal.h"

namespace platform::dialog {

enum class control_kind { button, check_box, edit, label, combo, trackbar, dialog, other };

struct control_state {
  control_kind kind = control_kind::other;
  UINT check = BST_UNCHECKED;
  int position = 0;
  int range_min = 0;
  int range_max = 100;
  std::vector<int> tics;
  std::vector<std::string> items;
  int selection = -1;
  int caret_start = 0;
  int caret_end = 0;
  // Dialogs.
  DLGPROC procedure = nullptr;
  bool ended = false;
  INT_PTR result = 0;
};

std::shared_ptr<control_state> control_of(HWND window);
control_kind kind_of_class(const std::string& class_name, DWORD style);

// The user moved a track bar (dragging: thumb track, else a key or wheel step) or let it go.
void trackbar_moved(HWND trackbar, int position, bool dragging);
void trackbar_released(HWND trackbar);

// The focus moved to the control (Tab, a click): the model's focus follows, and a scrolling
// dialog that holds it scrolls so that the control's part of it is in view.
void focus_moved(HWND control);

// GTK: ready once per process when an X display opens and ZELQ_DISPLAY is not "headless".
bool gtk_ready();
// Gives a dialog or control its widget (inside its parent's widget) and shows it as it is.
void gtk_attach(HWND window);
// One round of GTK's loop; block waits for at most 10 ms.
void gtk_iteration(bool block);

}  // namespace platform::dialog
