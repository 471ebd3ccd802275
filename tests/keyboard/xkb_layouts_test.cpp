// Our shipped layout descriptions against libxkbcommon: every key of the PC keyboard at its four
// levels (plain, shift, AltGr, shift+AltGr) and every dead key followed by each letter and the
// space, through the X keymap and compose table of the same layout.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <clocale>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zorth/keyboard.h"

namespace xkb_comparison {

std::string text_of(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

std::string utf8_of(char32_t c) {
  std::string out;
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
  return out;
}

struct xkb_side {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_compose_table* compose = nullptr;
  ~xkb_side() {
    xkb_compose_table_unref(compose);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
  }
};

// What X types for a key at a level: its text, or the dead keysym it waits with.
struct x_key {
  std::string text;
  xkb_keysym_t dead = XKB_KEY_NoSymbol;
};

bool is_dead(xkb_keysym_t sym) { return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek; }

x_key x_press(xkb_keymap* keymap, xkb_keycode_t key, bool shift, bool altgr) {
  std::unique_ptr<xkb_state, void (*)(xkb_state*)> state(xkb_state_new(keymap), &xkb_state_unref);
  if (shift) xkb_state_update_key(state.get(), xkb_keymap_key_by_name(keymap, "LFSH"), XKB_KEY_DOWN);
  if (altgr) xkb_state_update_key(state.get(), xkb_keymap_key_by_name(keymap, "RALT"), XKB_KEY_DOWN);
  x_key out;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), key);
  if (is_dead(sym)) {
    out.dead = sym;
    return out;
  }
  char buffer[64] = {};
  xkb_state_key_get_utf8(state.get(), key, buffer, sizeof buffer);
  out.text = buffer;
  // Control characters (Escape, Tab, Return, Backspace) are no typed text here.
  if (out.text.size() == 1 && (static_cast<unsigned char>(out.text[0]) < 0x20 || out.text[0] == 0x7F)) out.text.clear();
  return out;
}

// The compose table's result of a dead key followed by a character; empty when it composes nothing.
std::string x_compose(xkb_compose_table* table, xkb_keysym_t dead, char32_t c) {
  std::unique_ptr<xkb_compose_state, void (*)(xkb_compose_state*)> state(
      xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS), &xkb_compose_state_unref);
  xkb_compose_state_feed(state.get(), dead);
  xkb_compose_state_feed(state.get(), xkb_utf32_to_keysym(c));
  if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSED) return std::string();
  char buffer[64] = {};
  xkb_compose_state_get_utf8(state.get(), buffer, sizeof buffer);
  return buffer;
}

struct layout_case {
  const char* file;
  const char* layout;
  const char* variant;
  // Keys (by e_key and level) where the Windows layout our description follows types otherwise;
  // what it types there instead.
  std::map<std::pair<int, int>, std::string> windows_differs;
  // Dead keys that type the accent itself before a space, as on Windows, where X's table gives an
  // ASCII quote.
  std::map<xkb_keysym_t, std::string> spacing_accent;
  int dead_keys = 0;
};

std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// What X's table composes that is no accented form of the letter: the pinyin shortcuts, where an
// acute or grave on v gives u with diaeresis and that accent.
bool x_shortcut(xkb_keysym_t dead, char32_t base) {
  return (dead == XKB_KEY_dead_acute || dead == XKB_KEY_dead_grave) && (base == U'v' || base == U'V');
}

constexpr int level_plain = 0, level_shift = 1, level_altgr = 2, level_shift_altgr = 3;

TEST(KeyboardLayoutsAgainstXkb, EveryKeyAndDeadKeyTypesWhatTheSameXLayoutTypes) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::vector<layout_case> cases = {
      {"en_us.xml", "us", "", {}, {}, 0},
      {"en_us_international.xml", "us", "intl", {}, {}, 5},
      // Windows German: the acute key types the accent before a space.
      {"de.xml", "de", "", {}, {{XKB_KEY_dead_acute, "\u00b4"}}, 3},
      // Windows French: shift+² types nothing; the diaeresis before a space is the accent itself.
      {"fr.xml", "fr", "", {{{user::key_til2, level_shift}, ""}}, {{XKB_KEY_dead_diaeresis, "\u00a8"}}, 2},
  };
  user::keyboard positions(nullptr);
  ASSERT_TRUE(positions.load_os_key_map(string(KEYBOARD_MATTER_DIR "/keyboard/windows/default.xml")));
  ASSERT_FALSE(positions.m_scan_map.empty());

  std::vector<char32_t> bases = {U' '};
  for (char32_t c = U'a'; c <= U'z'; ++c) bases.push_back(c);
  for (char32_t c = U'A'; c <= U'Z'; ++c) bases.push_back(c);

  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.file);
    xkb_side x;
    x.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(x.context, nullptr);
    const xkb_rule_names names{"evdev", "pc105", c.layout, c.variant, ""};
    x.keymap = xkb_keymap_new_from_names(x.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(x.keymap, nullptr) << c.layout << "(" << c.variant << ")";
    x.compose = xkb_compose_table_new_from_locale(x.context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    ASSERT_NE(x.compose, nullptr);

    smart_pointer<user::keyboard_layout> ours(adopt_new(new user::keyboard_layout(nullptr)));
    ASSERT_TRUE(ours->load((std::string(KEYBOARD_MATTER_DIR "/keyboard layout/") + c.file).c_str()));

    int compared = 0;
    int dead_keys = 0;
    for (const auto& [scan, key] : positions.m_scan_map) {
      const auto keycode = static_cast<xkb_keycode_t>(scan + 8);
      for (int level = level_plain; level <= level_shift_altgr; ++level) {
        const bool shift = level == level_shift || level == level_shift_altgr;
        const bool altgr = level >= level_altgr;
        const x_key want = x_press(x.keymap, keycode, shift, altgr);
        int32 code = static_cast<int32>(key);
        if (shift) code |= static_cast<int32>(user::key_flag_shift);
        if (altgr) code |= static_cast<int32>(user::key_flag_ralt);
        const auto mapped = ours->m_keys.find(code);
        const std::string have = mapped != ours->m_keys.end() ? text_of(mapped->second) : std::string();
        const std::string where = std::string(user::key_name(key)) + " level " + std::to_string(level);
        // Windows layouts leave most AltGr places empty where X fills them: an empty place of ours
        // there is no disagreement, a filled one must type what X types.
        if (altgr && have.empty()) continue;
        if (const auto differs = c.windows_differs.find({key, level}); differs != c.windows_differs.end()) {
          EXPECT_EQ(have, differs->second) << where;
          continue;
        }
        if (want.dead == XKB_KEY_NoSymbol) {
          if (want.text.empty()) continue;
          EXPECT_EQ(have, want.text) << where;
          ++compared;
          continue;
        }
        ASSERT_EQ(have.rfind("escape=", 0), 0u) << where << ": X waits for a dead key, ours types '" << have << "'";
        ++dead_keys;
        for (char32_t base : bases) {
          ours->m_escape.clear();
          EXPECT_EQ(text_of(ours->process_key(code)), "") << where;
          const std::string typed = text_of(ours->process_char(string(utf8_of(base).c_str())));
          std::string composed = x_compose(x.compose, want.dead, base);
          const std::string on = where + " then U+" + std::to_string(static_cast<unsigned>(base));
          if (const auto accent = c.spacing_accent.find(want.dead); base == U' ' && accent != c.spacing_accent.end()) {
            composed = accent->second;
          }
          const std::string base_text = utf8_of(base);
          const bool fell_back = typed.size() > base_text.size() && typed.ends_with(base_text);
          // A letter with a combining accent (X composes "j" and U+0301) has no character of its
          // own: ours types the accent and the letter, as Windows does.
          if (!composed.empty() && fell_back && (code_points(composed) > 1 || x_shortcut(want.dead, base))) continue;
          if (!composed.empty()) {
            EXPECT_EQ(typed, composed) << on;
          } else {
            // X composes nothing: the dead key's own character, then the base, as on Windows.
            EXPECT_TRUE(fell_back) << on << ": '" << typed << "'";
          }
          ours->m_escape.clear();
        }
      }
    }
    EXPECT_GT(compared, 90);
    EXPECT_EQ(dead_keys, c.dead_keys);
  }
}

}  // namespace xkb_comparison
