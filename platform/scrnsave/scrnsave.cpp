// The screen-saver library: switches, the saver window in its modes, DefScreenSaverProc and the loop.
#include "platform/scrnsave/scrnsave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel_text.h"
#include "platform/resources/resources.h"

// Turns a saver's command line into a run: one parser picks the mode, then the entry routine
// prints a text, shows the settings dialog, or makes the saver window and stays in its message
// loop until that window is gone. The window is either a topmost popup over the virtual screen or
// a child filling a host's window, whose procedure is then wrapped so that size changes reach the
// child. Mode, start time and mouse reference are globals set before the window is made, because
// the default saver procedure reads them for each message. Input closes the window only in
// full-screen mode, by a posted WM_CLOSE.
HINSTANCE hMainInstance = nullptr;
HWND hMainWindow = nullptr;
BOOL fChildPreview = FALSE;

namespace {

using platform::saver_mode;

// Replaced whole by set_screen_saver_timing. Call that before run_screen_saver, since g_started is
// read from whichever clock is in place at that moment and later times are compared with it.
platform::screen_saver_timing g_timing;
bool g_full_screen = false;
DWORD g_started = 0;
// False until the first WM_MOUSEMOVE of a run, so that g_reference is not taken for a real
// position.
bool g_have_reference = false;
POINT g_reference{0, 0};

DWORD now_ms() { return g_timing.clock != nullptr ? g_timing.clock() : GetTickCount(); }

// The unsigned subtraction stays right when the 32-bit tick count wraps: a start at 0xFFFFFF00 and
// a now of 0x00000100 give 0x200, 512 ms, which is past the default 500.
bool past_grace() { return now_ms() - g_started >= g_timing.grace_ms; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A window id as hosts write it: decimal, or hexadecimal after 0x.
bool parse_window_id(const char* text, unsigned long& out) {
  // Both checks leave `out` untouched on failure, so a caller's default of 0 survives a bad id.
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned long value = std::strtoul(hex ? text + 2 : text, &end, hex ? 16 : 10);
  // The whole text must be digits: "12x" stops at the x and fails. A bare "0x" leaves strtoul an
  // empty text, which ends at its terminator like a good number, so it needs the test of its own.
  if (end == nullptr || *end != 0 || (hex && text[2] == 0)) return false;
  out = value;
  return true;
}

saver_mode bad(const std::string& error) {
  saver_mode m;
  m.what = saver_mode::kind::bad;
  m.error = error;
  return m;
}

// Posting instead of destroying lets the current message finish first; the program's own procedure
// then sees WM_CLOSE from the loop and can clean up.
void close_saver(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

// The host's window procedure before the library took its size changes.
WNDPROC g_host_procedure = nullptr;

// The saver's window fills its host's: a host that changes size (a settings panel laid out
// again) takes the saver window with it, which then hears WM_SIZE as any window does.
LRESULT host_procedure(HWND host, UINT message, WPARAM w_param, LPARAM l_param) {
  // hMainWindow is null until the window is stored and again after the loop, so outside that span
  // size changes are only passed on. An l_param of 0x00F00140 gives the saver 320 by 240.
  if (message == WM_SIZE && hMainWindow != nullptr && GetParent(hMainWindow) == host) {
    MoveWindow(hMainWindow, 0, 0, LOWORD(l_param), HIWORD(l_param), TRUE);
  }
  // The host still gets the message in every case, WM_SIZE included. The fallback serves messages
  // that arrive before the previous procedure has been stored.
  return g_host_procedure != nullptr ? g_host_procedure(host, message, w_param, l_param)
                                     : DefWindowProcW(host, message, w_param, l_param);
}

// The program's name as the user called it.
std::string program_name(int argc, const char* const* argv) {
  // "/usr/bin/fire" gives "fire", and a name without a slash is kept whole.
  if (argc <= 0 || argv[0] == nullptr || *argv[0] == 0) return "saver";
  const std::string path = argv[0];
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void print_usage(const std::string& name) {
  std::printf(
      "usage: %s [switch]\n"
      "  /s              full screen over every monitor, until a key, a button or the mouse moves\n"
      "  /c[:id]         the settings dialog (also with no switch), owned by the window id\n"
      "  /p id, /l id    a preview inside the window id (decimal, or hexadecimal after 0x)\n"
      "  --root          inside $XSCREENSAVER_WINDOW when set, else on the root window (xscreensaver's hacks)\n"
      "  --window-id id  inside the window id (xscreensaver-settings' preview)\n"
      "  /a              change the password: nothing to do here\n"
      "  --help          this text\n"
      "  --version       the program's name and version\n"
      "Switches start with '/' or '-', in either case; --root and --window-id take one dash or two.\n",
      name.c_str());
}

// Why the settings dialog cannot be shown, in words.
std::string dialog_failure(DWORD error) {
  switch (error) {
    case ERROR_RESOURCE_TYPE_NOT_FOUND:
    case ERROR_RESOURCE_NAME_NOT_FOUND:
    case ERROR_RESOURCE_LANG_NOT_FOUND:
      return platform::error_text(error) +
             ": the program links no dialog template 2003 (a saver's templates come from its resource table: "
             "DIALOG lines in the manifest that zelq_resource_table reads, see the README)";
    case ERROR_RESOURCE_DATA_NOT_FOUND:
      return platform::error_text(error) + ": the dialog template 2003 does not read as a template";
    case ERROR_NOT_SUPPORTED:
      // Without GTK in use the cause is the display, so the text tells a deliberate headless
      // setting from an X display that did not open. With GTK in use the plain error text is all
      // there is to say.
      if (!platform::dialog::uses_gtk()) {
        const char* wanted = std::getenv("ZELQ_DISPLAY");
        return wanted != nullptr && std::strcmp(wanted, "headless") == 0
                   ? "it needs an X display, and ZELQ_DISPLAY=headless shows none"
                   : "no X display opens (set DISPLAY)";
      }
      break;
    default:
      break;
  }
  return platform::error_text(error);
}

}  // namespace

namespace platform {

saver_mode parse_saver_command_line(int argc, const char* const* argv, const char* environment_window) {
  saver_mode mode;
  unsigned long host = 0;
  // An environment value that does not parse counts as not set; it is not reported as an error.
  const bool have_host = environment_window != nullptr && parse_window_id(environment_window, host);
  // With no switches a valid environment window is drawn into; otherwise the mode keeps its
  // default, configure, and the settings dialog opens.
  if (argc <= 1) {
    if (have_host) {
      mode.what = saver_mode::kind::host_window;
      mode.window = host;
    }
    return mode;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-help" || first == "-h" || first == "/?") {
    mode.what = saver_mode::kind::help;
    return mode;
  }
  if (first == "--version" || first == "-version") {
    mode.what = saver_mode::kind::version;
    return mode;
  }
  // X11 hosts write their switches with one dash or two (xscreensaver 6 passes --root, and its
  // settings' preview --root --window-id <id>), as X toolkits read them; a window id named
  // anywhere wins over -root, and other options among them are left alone.
  auto host_switch = [](const char* text) {
    const std::string a = text;
    return a == "-root" || a == "--root" ? 1 : a == "-window-id" || a == "--window-id" ? 2 : 0;
  };
  // The host conventions apply only when the first argument is one of them. The scan then covers
  // the whole line: "--root --window-id 0x2a" skips the first argument, finds the second and
  // answers host_window with 42. The first window id found decides.
  if (host_switch(argv[1]) != 0) {
    for (int i = 1; i < argc; ++i) {
      if (host_switch(argv[i]) != 2) continue;
      if (i + 1 >= argc || !parse_window_id(argv[i + 1], mode.window)) {
        return bad(std::string(argv[i]) + " needs a window id");
      }
      mode.what = saver_mode::kind::host_window;
      return mode;
    }
    mode.what = have_host ? saver_mode::kind::host_window : saver_mode::kind::root_window;
    mode.window = have_host ? host : 0;
    return mode;
  }
  // From here only the second character selects the switch, so "/settings" acts as /s. The word
  // switches must be tested earlier, or "-root" would be refused as an unknown letter r.
  if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) return bad("unknown argument " + first);
  const char letter = lower(first[1]);
  // The id follows the letter after ':' or a space, or as the next argument.
  const char* rest = first.c_str() + 2;
  if (*rest == ':' || *rest == ' ') ++rest;
  // "/p:1234" yields "1234" from the same argument, while "/p 1234" as two arguments takes the
  // second. "/c" alone leaves null, which is allowed there and means no owner.
  const char* id_text = *rest != 0 ? rest : (argc > 2 ? argv[2] : nullptr);
  switch (letter) {
    case 's':
      mode.what = saver_mode::kind::full_screen;
      return mode;
    case 'a':
      mode.what = saver_mode::kind::password;
      return mode;
    case 'c':
      mode.what = saver_mode::kind::configure;
      if (id_text != nullptr && !parse_window_id(id_text, mode.window)) return bad("bad window id for /c");
      return mode;
    case 'p':
    case 'l':
      // parse_window_id refuses null, so a missing id and a malformed one end in the same error.
      if (!parse_window_id(id_text, mode.window)) return bad(std::string("/") + letter + " needs a window id");
      mode.what = saver_mode::kind::preview;
      return mode;
    default:
      return bad("unknown switch " + first);
  }
}

void set_screen_saver_timing(const screen_saver_timing& timing) { g_timing = timing; }

int run_saver_loop() {
  const char* frames_text = std::getenv("ZELQ_HEADLESS_FRAMES");
  // The frame limit works only without an X display. Unset, zero or non-numeric text gives 0,
  // which switches it off.
  const long frames_wanted = !display_is_x11() && frames_text != nullptr ? std::strtol(frames_text, nullptr, 10) : 0;
  bool closing = false;
  for (;;) {
    MSG msg;
    // A timer tick ends the round, so a paint slower than the period still lets the display in.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (msg.message == WM_TIMER) break;
    }
    // Tested before the wait, so a window destroyed by this round's messages ends the loop at once
    // with 0, even when the program posts no quit message.
    if (hMainWindow != nullptr && !IsWindow(hMainWindow)) return 0;
    pump_display();
    if (frames_wanted > 0 && !closing && hMainWindow != nullptr) {
      const frame f = headless_frame(hMainWindow);
      // The count may pass the wanted number between two rounds, hence at least and not equal.
      // With 3 wanted, the first round that sees 3 or more presents writes the picture and posts
      // the close.
      if (f.presents >= static_cast<std::uint64_t>(frames_wanted)) {
        if (const char* png = std::getenv("ZELQ_HEADLESS_PNG")) {
          if (!write_png(f, png)) std::fprintf(stderr, "screen saver: cannot write %s\n", png);
        }
        // WM_CLOSE is only posted, so the window can outlive this round; the flag keeps the
        // picture from being written and the close from being posted again.
        closing = true;
        close_saver(hMainWindow);
      }
    }
    wait_for_work(-1);
  }
}

int run_screen_saver(int argc, const char* const* argv, const screen_saver_program& program) {
  hMainInstance = GetModuleHandleA(nullptr);
  const saver_mode mode = parse_saver_command_line(argc, argv, std::getenv("XSCREENSAVER_WINDOW"));
  switch (mode.what) {
    case saver_mode::kind::bad:
      std::fprintf(stderr, "screen saver: %s\nusage: %s [/s | /p id | /l id | /c[:id] | /a | --root | --window-id id]\n",
                   mode.error.c_str(), argc > 0 ? argv[0] : "saver");
      return 2;
    case saver_mode::kind::password:
      return 0;  // changing a password has no counterpart here
    case saver_mode::kind::help:
      print_usage(program_name(argc, argv));
      return 0;
    case saver_mode::kind::version:
      std::printf("%s %s\n", program_name(argc, argv).c_str(), program.version != nullptr ? program.version : "");
      return 0;
    case saver_mode::kind::configure: {
      // Custom control classes have to exist before the dialog is made from its template, so this
      // runs first. A null pointer means there is nothing to register.
      if (program.register_classes != nullptr && !program.register_classes(hMainInstance)) {
        std::fprintf(stderr, "screen saver: the settings dialog cannot be shown: RegisterDialogClasses failed\n");
        return 1;
      }
      const INT_PTR result = DialogBoxParamW(hMainInstance, MAKEINTRESOURCEW(DLG_SCRNSAVECONFIGURE), nullptr,
                                             program.configure, 0);
      // Only -1 means the dialog could not be shown. Any other result, whether the user confirmed
      // or cancelled, exits with 0.
      if (result == -1) {
        std::fprintf(stderr, "screen saver: the settings dialog cannot be shown: %s\n",
                     dialog_failure(GetLastError()).c_str());
        return 1;
      }
      return 0;
    }
    default:
      break;
  }
  const char* wanted = std::getenv("ZELQ_DISPLAY");
  // Checked only after the modes above have returned, so help, version and the password switch
  // work without a display. Running headless has to be asked for by name; a missing X display
  // alone is an error.
  if (!display_is_x11() && (wanted == nullptr || std::strcmp(wanted, "headless") != 0)) {
    std::fprintf(stderr, "screen saver: no X display opens (set DISPLAY, or ZELQ_DISPLAY=headless)\n");
    return 2;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = program.procedure;
  wc.hInstance = hMainInstance;
  wc.lpszClassName = SCREENSAVER_CLASS;
  // A class that is already registered is accepted and used as it stands.
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::fprintf(stderr, "screen saver: the saver's window class cannot be registered: %s\n",
                 platform::error_text(GetLastError()).c_str());
    return 1;
  }

  // These are set before the window exists because its procedure already runs during creation.
  // hMainWindow is still null then, so DefScreenSaverProc treats those first messages like any
  // other window's.
  g_full_screen = mode.what == saver_mode::kind::full_screen;
  // True for /p and /l only. A window inside a host or on the root is a child too, but leaves this
  // FALSE.
  fChildPreview = mode.what == saver_mode::kind::preview ? TRUE : FALSE;
  g_started = now_ms();
  g_have_reference = false;
  HWND window = nullptr;
  if (g_full_screen) {
    // The virtual screen is the rectangle around all monitors, and its origin need not be 0,0.
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    window = CreateWindowExW(WS_EX_TOPMOST, SCREENSAVER_CLASS, u"Screen Saver", WS_POPUP | WS_VISIBLE, x, y,
                             GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr,
                             nullptr, hMainInstance, nullptr);
    if (window != nullptr) ShowCursor(FALSE);
  } else {
    const unsigned long native =
        mode.what == saver_mode::kind::root_window ? native_root_window() : mode.window;
    // A native id that maps to no window ends the run with 2, the same code as a bad command line.
    HWND host = window_of_native(native);
    if (host == nullptr) {
      std::fprintf(stderr, "screen saver: no window 0x%lx on the display\n", native);
      return 2;
    }
    RECT area{};
    GetClientRect(host, &area);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    window = CreateWindowExW(0, SCREENSAVER_CLASS, u"Preview", WS_CHILD | WS_VISIBLE, 0, 0, area.right, area.bottom,
                             host, nullptr, hMainInstance, nullptr);
    if (window != nullptr) {
      // The host is wrapped only once the child exists, so a failed creation leaves it as it was.
      // The procedure returned here is the one host_procedure passes messages on to.
      g_host_procedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&host_procedure)));
    }
  }
  if (window == nullptr) {
    std::fprintf(stderr, "screen saver: the saver window cannot be made: %s\n",
                 platform::error_text(GetLastError()).c_str());
    return 1;
  }
  hMainWindow = window;
  const int code = run_saver_loop();
  // Clearing it stops host_procedure from moving a window that is gone.
  hMainWindow = nullptr;
  return code;
}

}  // namespace platform

LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // In the other modes the whole switch is skipped and input has no effect here. The handle test
  // keeps the closing rules to the saver window itself.
  if (g_full_screen && window == hMainWindow) {
    switch (message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_RBUTTONDOWN:
        if (past_grace()) close_saver(window);
        // Answered here even during the grace period, so the default procedure never acts on the
        // key or button.
        return 0;
      case WM_MOUSEMOVE: {
        const POINT p{GET_X_LPARAM(l_param), GET_Y_LPARAM(l_param)};
        // During the grace period the reference follows the pointer, so jitter at the start does
        // not add up. After it the reference stays fixed, and slow drift is measured from there.
        if (!g_have_reference || !past_grace()) {
          g_reference = p;
          g_have_reference = true;
          return 0;
        }
        // Each axis is tested alone and must exceed the threshold: from x 100 with the default 3,
        // 103 stays and 104 closes.
        if (std::abs(p.x - g_reference.x) > g_timing.move_threshold ||
            std::abs(p.y - g_reference.y) > g_timing.move_threshold) {
          close_saver(window);
        }
        return 0;
      }
      case WM_SETCURSOR:
        SetCursor(nullptr);
        // TRUE ends the cursor handling; passing the message on would let the default procedure
        // set the class cursor again.
        return TRUE;
      case WM_ACTIVATEAPP:
        // Losing activation to another program closes the saver as input does, but the message
        // still goes on to the default procedure.
        if (w_param == FALSE && past_grace()) close_saver(window);
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, w_param, l_param);
}
