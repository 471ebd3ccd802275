// The text form of dialog templates (assets/dialogs/README.md) and their lookup in the resources.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

#include "platform/dialog/dialog.h"
#include "platform/kernel/kernel_text.h"
#include "platform/resources/resources.h"

namespace platform::dialog {
namespace {

// Turns a dialog resource into a dialog_template and dialog units into pixels. load_template
// fetches the resource's bytes and passes them to parse_template, which goes through the text line
// by line: split cuts a line into words, and the number and style readers check and convert them
// by keyword. The first bad line ends the parse with its number in the error. Style names are
// looked up in one table, built at first use and shared by windows and controls.
const std::map<std::string, DWORD>& style_names() {
  static const std::map<std::string, DWORD> names = {
      {"WS_POPUP", WS_POPUP},
      {"WS_CHILD", WS_CHILD},
      {"WS_VISIBLE", WS_VISIBLE},
      {"WS_DISABLED", WS_DISABLED},
      {"WS_CAPTION", WS_CAPTION},
      {"WS_BORDER", WS_BORDER},
      {"WS_VSCROLL", WS_VSCROLL},
      {"WS_HSCROLL", WS_HSCROLL},
      {"WS_SYSMENU", WS_SYSMENU},
      {"WS_GROUP", WS_GROUP},
      {"WS_TABSTOP", WS_TABSTOP},
      {"WS_EX_TOPMOST", WS_EX_TOPMOST},
      {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
      {"WS_EX_STATICEDGE", WS_EX_STATICEDGE},
      {"WS_EX_NOACTIVATE", WS_EX_NOACTIVATE},
      {"DS_SETFONT", DS_SETFONT},
      {"DS_MODALFRAME", DS_MODALFRAME},
      {"DS_FIXEDSYS", DS_FIXEDSYS},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON},
      {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
      {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
      {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
      {"ES_NUMBER", ES_NUMBER},
      {"SS_LEFT", SS_LEFT},
      {"CBS_SIMPLE", CBS_SIMPLE},
      {"CBS_DROPDOWN", CBS_DROPDOWN},
      {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
      {"TBS_AUTOTICKS", TBS_AUTOTICKS},
      {"TBS_VERT", TBS_VERT},
      {"TBS_BOTH", TBS_BOTH},
      {"TBS_NOTICKS", TBS_NOTICKS},
  };
  return names;
}

// A line split into words, double-quoted texts kept whole (unescaped); false for an open quote.
bool split(const std::string& line, std::vector<std::pair<std::string, bool>>& words) {
  // Each word carries a flag telling whether it was quoted, so the parser can insist on a text
  // where one belongs, even an empty one. CAPTION "a \"b\"" gives CAPTION without the flag and a
  // "b" with it.
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          text += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          text += line[i++];
        }
      }
      if (!closed) return false;
      words.emplace_back(text, true);
      continue;
    }
    // A bare word runs to the next blank, so a quote in the middle of it is an ordinary character.
    // It holds at least one character, which parse_template relies on when it looks at the first.
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    words.emplace_back(line.substr(start, i - start), false);
  }
  return true;
}

// A number from lowest to highest. A template stores positions and sizes in 16 bits, so
// anything outside that is no dialog's (and would overflow once turned into pixels).
bool number_of(const std::string& text, int& out, long lowest, long highest) {
  // strtol would take an empty text as a complete 0, so it is turned away first.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value has to be
  // removed first. Base 0 accepts other notations: 0x10 is 16 and 010 is 8. Anything left after
  // the digits fails, and out is then unchanged.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (*end != 0 || errno == ERANGE || value < lowest || value > highest) return false;
  out = static_cast<int>(value);
  return true;
}
bool position_of(const std::string& text, int& out) { return number_of(text, out, -32768, 32767); }
bool extent_of(const std::string& text, int& out) { return number_of(text, out, 0, 32767); }
// Control ids are 16 bits; -1 is the usual id of a label nothing asks for.
bool id_of(const std::string& text, int& out) { return number_of(text, out, -1, 65535); }
bool points_of(const std::string& text, int& out) { return number_of(text, out, 1, 32767); }

// Style words from index first on: names or numbers joined by '|'.
bool styles_of(const std::vector<std::pair<std::string, bool>>& words, std::size_t first, DWORD& out,
               std::string& bad) {
  // Starting from zero means that a second STYLE line replaces the first and that a control
  // without style words gets 0.
  out = 0;
  for (std::size_t i = first; i < words.size(); ++i) {
    std::stringstream parts(words[i].first);
    std::string part;
    while (std::getline(parts, part, '|')) {
      // Blanks around the bar are allowed: WS_CHILD | WS_VISIBLE arrives as three words, and the
      // lone bar yields an empty part that is skipped.
      if (part.empty()) continue;
      auto it = style_names().find(part);
      if (it != style_names().end()) {
        out |= it->second;
        continue;
      }
      char* end = nullptr;
      const unsigned long value = std::strtoul(part.c_str(), &end, 0);
      // A part that is no known name must be a number from end to end; otherwise it is handed back
      // in bad for the error message.
      if (*end != 0) {
        bad = part;
        return false;
      }
      out |= static_cast<DWORD>(value);
    }
  }
  return true;
}

std::string lower(std::string text) {
  // Changes ASCII letters alone, so class names compare the same in any locale.
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

}  // namespace

bool parse_template(const std::string& text, dialog_template& out, std::string& error) {
  // Clears what an earlier parse left. After a failure out holds whatever was read up to the bad
  // line, so it is of use only when the result is true.
  out = dialog_template{};
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  bool have_dialog = false;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    std::vector<std::pair<std::string, bool>> words;
    if (!split(line, words)) return fail("a text without its closing quote");
    // Blank lines and lines starting with a bare # are skipped, but they still count towards the
    // line number in errors.
    if (words.empty() || (!words[0].second && words[0].first[0] == '#')) continue;
    const std::string& keyword = words[0].first;
    std::string bad;
    if (keyword == "DIALOG") {
      // The word count is tested first, since the tests after it index into the words.
      if (words.size() != 5 || !position_of(words[1].first, out.x) || !position_of(words[2].first, out.y) ||
          !extent_of(words[3].first, out.width) || !extent_of(words[4].first, out.height)) {
        return fail("DIALOG x y width height");
      }
      have_dialog = true;
    } else if (!have_dialog) {
      return fail("DIALOG must come first");
    } else if (keyword == "STYLE") {
      if (!styles_of(words, 1, out.style, bad)) return fail("unknown style " + bad);
    } else if (keyword == "EXSTYLE") {
      if (!styles_of(words, 1, out.ex_style, bad)) return fail("unknown style " + bad);
    } else if (keyword == "CAPTION") {
      if (words.size() != 2 || !words[1].second) return fail("CAPTION \"text\"");
      out.caption = words[1].first;
    } else if (keyword == "FONT") {
      if (words.size() != 3 || !points_of(words[1].first, out.font_points) || !words[2].second) {
        return fail("FONT points \"face\"");
      }
      out.font_face = words[2].first;
    } else if (keyword == "CONTROL") {
      control_template c;
      // Eight words are the keyword and its seven values; style words from index 8 on are
      // optional.
      if (words.size() < 8 || !id_of(words[1].first, c.id) || !words[2].second || !words[3].second ||
          !position_of(words[4].first, c.x) || !position_of(words[5].first, c.y) || !extent_of(words[6].first, c.width) ||
          !extent_of(words[7].first, c.height)) {
        return fail("CONTROL id \"class\" \"text\" x y width height styles");
      }
      c.class_name = lower(words[2].first);
      c.text = words[3].first;
      if (!styles_of(words, 8, c.style, bad)) return fail("unknown style " + bad);
      // A control is a child of its dialog whether or not the template says so.
      c.style |= WS_CHILD;
      out.controls.push_back(std::move(c));
    } else {
      return fail("unknown keyword " + keyword);
    }
  }
  if (!have_dialog) {
    error = "no DIALOG line";
    return false;
  }
  return true;
}

bool load_template(HINSTANCE instance, LPCWSTR name, dialog_template& out) {
  HRSRC found = FindResourceW(instance, name, MAKEINTRESOURCEW(5));
  if (found == nullptr) return false;
  const auto* data = static_cast<const char*>(LockResource(LoadResource(instance, found)));
  std::string error;
  // The length comes from the resource, as its bytes need not end in a zero. The parser's message
  // is not passed on; callers learn of a bad template through the last error.
  if (data == nullptr || !parse_template(std::string(data, SizeofResource(instance, found)), out, error)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

RECT pixels_of(int x, int y, int width, int height) {
  // The far edges are converted from the sum and not from the width alone, so controls that touch
  // in dialog units also touch in pixels: x 1 and width 1 give 1 to 3, and a neighbour at x 2
  // starts at 3. The sum is made in 64 bits so that it cannot overflow an int.
  return RECT{x_pixels(x), y_pixels(y), x_pixels(static_cast<int64_t>(x) + width), y_pixels(static_cast<int64_t>(y) + height)};
}

namespace {
// Past the range of a pixel coordinate the answer stays at its end.
int saturated(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

// Four horizontal units make 6 pixels and eight vertical ones 13. Multiplying before dividing
// keeps the fraction until the end: 5 units give 30 / 4 = 7, where 6 / 4 taken first would give 5.
int x_pixels(int64_t units) { return saturated(units * 6 / 4); }
int y_pixels(int64_t units) { return saturated(units * 13 / 8); }

}  // namespace platform::dialog
