// The screen-saver library under its Windows names: the program supplies ScreenSaverProc,
// ScreenSaverConfigureDialog and RegisterDialogClasses; the library owns main (the scrnsave_main
// target), reads the switches, makes the saver window and runs the loop.
#pragma once

#include <string>

#include "platform/dialog/dialog.h"
#include "platform/user/window.h"

constexpr int DLG_SCRNSAVECONFIGURE = 2003;
inline LPCWSTR const SCREENSAVER_CLASS = u"WindowsScreenSaverClass";

// The SDK's globals: the program's instance, the saver window, and whether it is a child preview.
extern HINSTANCE hMainInstance;
extern HWND hMainWindow;
extern BOOL fChildPreview;

// Supplied by the program. The scrnsave_main library's main() names them, so a saver that lacks
// one does not link.
LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
INT_PTR ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param);
BOOL RegisterDialogClasses(HANDLE instance);

// The default saver procedure: in the full-screen mode a key, a button or a mouse movement of
// more than a few pixels closes the window once the grace period after its creation is over, and
// the cursor is hidden; WM_CLOSE destroys the window. In a preview or a host's window input
// belongs to the host and changes nothing. Everything else goes to DefWindowProc.
LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

namespace platform {

struct screen_saver_program {
  WNDPROC procedure = nullptr;
  DLGPROC configure = nullptr;
  BOOL (*register_classes)(HANDLE instance) = nullptr;
  const char* version = nullptr;  // what --version names beside the program's name
};

// What the command line asks for. Switches: /s, /p <id>, /l <id>, /c[:id] (or /c <id>), /a, in
// either case, with '/' or '-'; the X11 host conventions -root and -window-id <id> (decimal or
// 0x hex), each with one dash or two, in any order (the window id wins), other options beside
// them ignored; none at all. A host's window comes from XSCREENSAVER_WINDOW for -root and for a
// command line without switches; -root without it draws on the X root window. --help (-h, -help,
// /?) and --version (-version) first answer what they say.
struct saver_mode {
  enum class kind { full_screen, preview, host_window, root_window, configure, password, help, version, bad } what =
      kind::configure;
  unsigned long window = 0;  // preview, host_window: the native window; configure: the owner (0 none)
  std::string error;         // bad: what was wrong
};
saver_mode parse_saver_command_line(int argc, const char* const* argv, const char* environment_window);

// Timing of DefScreenSaverProc, for tests: input in the first grace milliseconds after the window
// is made is ignored; a movement ends it when it goes more than threshold pixels from the first
// position seen. The clock counts milliseconds (GetTickCount by default).
struct screen_saver_timing {
  unsigned grace_ms = 500;
  int move_threshold = 3;
  DWORD (*clock)() = nullptr;
};
void set_screen_saver_timing(const screen_saver_timing& timing);

// The whole library run: answers the process exit code (the quit message's, 0 for the dialog, for
// /a, --help and --version, 2 with a message on stderr for a bad command line or no display for the
// saver window, 1 with a message naming the reason when the dialog or the window cannot be made).
// The end of the X server ends the process quietly with 0.
int run_screen_saver(int argc, const char* const* argv, const screen_saver_program& program);

// The message loop of the saver window: dispatches messages and timers, pumps the display and
// waits on its connection; answers the quit message's code.
int run_saver_loop();

}  // namespace platform
