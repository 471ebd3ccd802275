// Until the settings dialog lands: the configure mode closes at once.
#include "platform/scrnsave/scrnsave.h"

INT_PTR ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}
