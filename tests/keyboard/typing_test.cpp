// Keys typed on a real X server reach the framework: xdotool types into a window of ours under
// the layout setxkbmap set, and every press arrives as the virtual key, scan code and character
// that layout gives, through the session's keyboard and our own layout descriptions, dead keys
// included. Run by typing_xvfb.sh once per layout.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/keyboard.h"
#include "platform/user/user.h"
#include "platform/user/user_messages.h"
#include "platform/user/window.h"
#include "zorth/dorv.h"
#include "zorth/keyboard.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

extern char** environ;

namespace {

struct press {
  unsigned vkey = 0;
  int scan = 0;
  bool extended = false;
  user::e_key key = user::key_none;
  std::string text;         // what the framework's layout typed
  std::string x_character;  // what the display said the key types (WM_CHAR / WM_DEADCHAR)
  bool dead = false;
};

std::vector<press>* g_presses = nullptr;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Only what the display says the keys type: the keys themselves reach the session first.
LRESULT typing_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_CHAR:
    case WM_DEADCHAR:
      if (!g_presses->empty()) {
        append_utf8(g_presses->back().x_character, static_cast<char32_t>(w_param));
        g_presses->back().dead = message == WM_DEADCHAR;
      }
      return 0;
    default:
      return DefWindowProcW(window, message, w_param, l_param);
  }
}

// A session that keeps every key press of its thread's windows, as its keyboard typed it.
class typing_session : public zorth::session {
public:
  explicit typing_session(quelm::application* app) : object(app), zorth::session(app) {}
  void on_key(bool pressed, user::key_message& key) override {
    if (!pressed || g_presses == nullptr || (key.key >= user::key_shift && key.key <= user::key_rcommand)) return;
    press p;
    p.vkey = key.vkey;
    p.scan = key.scan;
    p.extended = key.extended != 0;
    p.key = key.key;
    p.text = std::string(key.text.c_str(), static_cast<std::size_t>(key.text.get_length()));
    g_presses->push_back(p);
  }
};

// Runs the shell command while the window's messages are pumped; its exit status.
int run_while_pumping(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = -1;
  bool done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto finished_at = std::chrono::steady_clock::time_point::max();
  while (std::chrono::steady_clock::now() < deadline) {
    platform::pump_display();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (!done && waitpid(child, &status, WNOHANG) == child) {
      done = true;
      finished_at = std::chrono::steady_clock::now();
    }
    // What the server still holds arrives within a moment of the last key.
    if (done && std::chrono::steady_clock::now() - finished_at > std::chrono::milliseconds(500)) break;
    Sleep(5);
  }
  if (!done) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct expected_key {
  const char* typed;  // one character, as xdotool types it
  unsigned vkey;
  int scan;
};

struct layout_case {
  const char* layout;
  const char* text;                    // typed with `xdotool type`
  std::vector<expected_key> keys;      // some of its keys, checked for their codes
  const char* dead_keys;               // xdotool key arguments
  const char* dead_typed;              // what they type through the layout
};

// xdotool presses the lowest key code that carries a symbol: on the German layout that puts
// dead_circumflex on the third level of the A-umlaut key, so its dead keys here are the accents.
const layout_case* case_of(const std::string& layout) {
  static const std::vector<layout_case> cases = {
      {"us", "azAZ19;'[]\\,./`-= !@(", {{"a", 'A', 0x1E}, {"z", 'Z', 0x2C}, {"9", '9', 0x0A}, {";", 0xBA, 0x27},
                                          {"/", 0xBF, 0x35}, {",", 0xBC, 0x33}},
       "", ""},
      {"de", "azyZY\u00f6\u00e4\u00fc\u00df+#<-,.\u00a7\"&/", {{"z", 'Z', 0x15}, {"y", 'Y', 0x2C}, {"\u00f6", 0xBA, 0x27},
                                                                {"+", 0xBB, 0x1B}, {"<", 0xE2, 0x56}, {"-", 0xBD, 0x35}},
       "dead_acute e dead_acute a shift+dead_grave o ISO_Level3_Shift+e", "\u00e9\u00e1\u00f2\u20ac"},
      {"fr", "aqzwAQ&\u00e9\"'(-\u00e8_\u00e7\u00e0)=m\u00f9,;:!*", {{"a", 'A', 0x10}, {"q", 'Q', 0x1E},
                                                                       {"&", '1', 0x02}, {"\u00e9", '2', 0x03},
                                                                       {"m", 'M', 0x27}, {",", 0xBC, 0x32}},
       "dead_circumflex e shift+dead_diaeresis u dead_circumflex space", "\u00ea\u00fc^"},
  };
  for (const layout_case& c : cases)
    if (layout == c.layout) return &c;
  return nullptr;
}

class typing_app : virtual public zorth::simple_app {};

TEST(KeyboardTyping, EveryKeyReachesTheFrameworkAsTheLayoutSays) {
  const char* layout = std::getenv("KEYBOARD_TYPING_LAYOUT");
  if (layout == nullptr) GTEST_SKIP() << "run by typing_xvfb.sh";
  const layout_case* c = case_of(layout);
  ASSERT_NE(c, nullptr) << layout;
  ::unsetenv("ZELQ_DISPLAY");

  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<typing_app> app(adopt_new(new typing_app()));
    smart_pointer<typing_session> session(adopt_new(new typing_session(app.get())));
    app->set_zorth_session(session.get());
    // The keyboard reads its descriptions from our matter; the session takes it as its own.
    smart_pointer<user::keyboard> board(adopt_new(new user::keyboard(session.get())));
    board->set_matter_folder(string(KEYBOARD_MATTER_DIR));
    ASSERT_TRUE(board->initialize());
    session->keyboard_object = board;
    EXPECT_EQ(&session->keyboard(), board.get());
    // The application chooses the layout for the display's.
    ASSERT_TRUE(app->reload_keyboard_layout());
    ASSERT_NE(board->get_current_layout(), nullptr);
    const std::string name(board->get_current_layout()->m_id.country_code.c_str());
    EXPECT_EQ(name, layout) << "the description chosen for the display's layout: "
                            << board->get_current_layout()->m_id.path.c_str();

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &typing_procedure;
    window_class.lpszClassName = u"zelq_keyboard_typing";
    ASSERT_NE(RegisterClassExW(&window_class), 0);
    HWND window = CreateWindowExW(0, u"zelq_keyboard_typing", u"Keyboard typing", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                                  20, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<press> presses;
    g_presses = &presses;

    std::string command = "xdotool search --sync --onlyvisible --name '^Keyboard typing$' windowfocus --sync %1 && "
                          "sleep 0.2 && xdotool type --delay 30 '";
    for (const char* p = c->text; *p; ++p) command += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    command += "'";
    if (*c->dead_keys) command += std::string(" && xdotool key --delay 30 ") + c->dead_keys;
    ASSERT_EQ(run_while_pumping(command), 0) << command;

    std::string framework_text;
    bool after_dead = false;
    for (const press& p : presses) {
      framework_text += p.text;
      // Outside a dead-key sequence a key types what the display says it types.
      if (!p.dead && !after_dead && !p.x_character.empty()) {
        EXPECT_EQ(p.text, p.x_character) << "vk " << p.vkey << " scan " << p.scan;
      }
      after_dead = p.dead;
    }
    EXPECT_EQ(framework_text, std::string(c->text) + c->dead_typed);

    for (const expected_key& k : c->keys) {
      bool found = false;
      for (const press& p : presses) {
        if (p.text != k.typed) continue;
        found = true;
        EXPECT_EQ(p.vkey, k.vkey) << k.typed;
        EXPECT_EQ(p.scan, k.scan) << k.typed;
        EXPECT_FALSE(p.extended) << k.typed;
        EXPECT_NE(p.key, user::key_none) << k.typed;
        break;
      }
      EXPECT_TRUE(found) << "no press typed " << k.typed;
    }
    // A dead key types nothing itself and is reported as one.
    if (*c->dead_keys) {
      bool dead_seen = false;
      for (const press& p : presses) dead_seen = dead_seen || (p.dead && p.text.empty());
      EXPECT_TRUE(dead_seen);
    }
    g_presses = nullptr;
    DestroyWindow(window);
    session->keyboard_object.release();
  }
  dorv::term_dorv();
}

}  // namespace
