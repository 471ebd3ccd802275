// draw2d::graphics: text laid out by the base from the back end's measuring and drawing.
#include <string>

#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "text/string_convert.h"

namespace draw2d {

namespace {

// Bytes of the UTF-8 character that starts at p (1 for a stray byte).
std::size_t char_bytes(const std::string& s, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  // The lead byte gives the length: 0xE2 means three bytes, while a continuation byte such as 0x80
  // falls through to 1, so a scan still moves on.
  const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A character cut off at the end of the string counts just the bytes that are there, so callers
  // cannot step past the end.
  return std::min(n, s.size() - at);
}

std::string replace_all(std::string s, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, as that would match everywhere.
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size()) s.replace(at, what.size(), with);
  return s;
}

bool is_white(const std::string& s, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return true;
  // U+2028, U+2029 line and paragraph separators; U+00A0 and U+3000 spaces.
  return s.compare(at, 3, "\xE2\x80\xA8") == 0 || s.compare(at, 3, "\xE2\x80\xA9") == 0 ||
         s.compare(at, 2, "\xC2\xA0") == 0 || s.compare(at, 3, "\xE3\x80\x80") == 0;
}

}  // namespace

int32 graphics::draw_text(const string& text, const rectd& box, int32 format) {
  std::string copy(text.view());
  defer_create_mutex();
  single_lock hold(get_mutex());
  // The extent covers the whole text as it was passed in, so the lines of a multi-line text share
  // one left offset and are not aligned one by one.
  const sized extent = get_text_extent(text);
  const double w = static_cast<int32>(extent.cx), h = static_cast<int32>(extent.cy);
  double dx = 0, dy = 0;
  // Right wins over centre, and bottom over vertical centre, when both flags are set. A text 40
  // wide in a box 100 wide moves by 60 or by 30.
  if ((format & format_right) != 0) dx = (box.right - box.left) - w;
  else if ((format & format_center) != 0) dx = ((box.right - box.left) - w) * 0.5;
  if ((format & format_bottom) != 0) dy = (box.bottom - box.top) - h;
  else if ((format & format_vcenter) != 0) dy = ((box.bottom - box.top) - h) / 2;
  // Tabs become eight spaces with the expand flag and vanish without it.
  copy = replace_all(copy, "\t", (format & format_expand_tabs) != 0 ? "        " : "");
  if ((format & format_single_line) != 0) {
    copy = replace_all(replace_all(copy, "\r", ""), "\n", "");
    text_out(box.left + dx, box.top + dy, string(copy));
    return 1;
  }
  double y = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = copy.find_first_of("\r\n", start);
    const std::string line = copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const string piece(line.c_str(), static_cast<strsize>(line.size()));
    text_out(box.left + dx, box.top + dy + y, piece);
    y += static_cast<int32>(get_text_extent(piece).cy);
    if (end == std::string::npos) break;
    // A "\r\n" pair counts as one break, so in "a\r\nb" the next line starts at 3. A lone "\r" or
    // "\n" moves on by one.
    start = end + (copy.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return 1;
}

bool graphics::fit_line(const string& whole, const rect& box, string& line, string& rest) {
  const std::string text(whole.view());
  auto width_of = [this](const std::string& s) { return get_text_extent(s.c_str(), static_cast<int32>(s.size())); };
  // These bounds hold the latest run of white space, the place where the line can be broken.
  std::size_t white_begin = std::string::npos, white_end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = at + char_bytes(text, at);
    const std::string prefix = text.substr(0, next);
    const sized measured = width_of(prefix);
    // With less than two line heights left this is the last line: at a line height of 16, a box 30
    // high stops here, while one 32 high has room for another.
    if (box.bottom < box.top + 2 * static_cast<int32>(measured.cy)) {
      // The last line that fits takes the whole rest, shortened with "..." when too wide.
      std::string last = text;
      if (width_of(last).cx > box.width()) {
        while (!last.empty()) {
          last.pop_back();
          if (width_of(last + "...").cx < box.width()) break;
        }
        last += "...";
      }
      line = string(last);
      rest = string();
      return false;
    }
    if (is_white(text, at)) {
      // White space that directly follows the current run extends it; otherwise a new run begins.
      if (white_begin == std::string::npos || white_end != at) white_begin = at;
      white_end = next;
    }
    if (measured.cx > box.width()) {
      std::size_t cut, resume;
      // The line ends before the white run and the rest starts after it, so "ab cd" broken at the
      // space gives "ab" and "cd". A run at position 0 is passed over, because it would give an
      // empty line.
      if (white_begin != std::string::npos && white_begin > 0) {
        cut = white_begin, resume = white_end;
      } else {
        // Without a usable break the cut falls before the character that overflowed. If that is
        // the first one it is taken anyway, so that each call uses up some text.
        cut = at == 0 ? next : at;
        resume = cut;
      }
      line = string(text.c_str(), static_cast<strsize>(cut));
      rest = string(text.c_str() + resume, static_cast<strsize>(text.size() - resume));
      return true;
    }
    at = next;
  }
  // The whole text fits the width, or is empty, so nothing is left for another line.
  line = whole;
  rest = string();
  return false;
}

int32 graphics::draw_text_ellipsis(const char* chars, int32 count, const rect& box_in, int32 flags, draw2d::font* emphasis) {
  if (chars == nullptr || count <= 0) return 1;
  string valid = str::to_valid_utf8(string(chars, count));
  if (valid.is_empty()) return 1;
  std::string text(valid.view());
  rect box = box_in;
  text_metric metrics;
  get_text_metrics(metrics);
  const int32 line_height = metrics.tmHeight;
  // The product is taken in 64 bits, since a box of 70000 by 70000 would overflow int32.
  if (static_cast<int64>(box.width()) * box.height() <= 0) return 0;
  std::size_t mnemonic = std::string::npos;
  // A doubled '&' becomes one, and the first single '&' is removed and its place kept: "A&&B
  // &File" becomes "A&B File" with the marker at 4. A single '&' at the very end stays.
  if ((flags & format_no_prefix) == 0) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] != '&') continue;
      if (at + 1 == text.size()) break;
      if (text[at + 1] == '&') {
        text.erase(at, 1);
        continue;
      }
      text.erase(at, 1);
      mnemonic = at;
      break;
    }
  }
  auto width_of = [this](const std::string& s) { return get_text_extent(s.c_str(), static_cast<int32>(s.size())).cx; };
  std::string rest;
  bool more = false;
  if ((flags & format_word_break) != 0) {
    string line, remainder;
    more = fit_line(string(text), box, line, remainder);
    text.assign(line.view());
    rest.assign(remainder.view());
  } else if ((flags & format_end_ellipsis) != 0) {
    if (width_of(text) > box.width()) {
      // The result is the longest run of whole characters that fits together with the dots; the
      // dots alone remain when nothing fits beside them.
      std::string best = "...";
      for (std::size_t at = 0; at < text.size();) {
        at += char_bytes(text, at);
        const std::string candidate = text.substr(0, at) + "...";
        if (width_of(candidate) > box.width()) break;
        best = candidate;
      }
      text = best;
    }
  } else if (width_of(text) > box.width()) {
    while (!text.empty() && width_of(text) > box.width()) {
      // Stepping back over continuation bytes, which have the form 10xxxxxx, removes a whole
      // character at a time.
      std::size_t at = text.size() - 1;
      while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
      text.erase(at);
    }
  }
  if (text.empty()) return 0;
  smart_pointer<draw2d::font> own_emphasis;
  // A bold copy of the current font is made only when there is a marked character and the caller
  // gave no font for it. own_emphasis keeps it alive until the method returns.
  if (mnemonic != std::string::npos && emphasis == nullptr && m_font.is_set()) {
    own_emphasis.alloc(this);
    if (own_emphasis.is_set()) {
      *own_emphasis = *m_font;
      own_emphasis->set_bold(true);
      emphasis = own_emphasis;
    }
  }
  const int32 width = static_cast<int32>(width_of(text));
  int32 left = box.left, top = box.top;
  if ((flags & format_right) != 0) left = box.right - width;
  else if ((flags & format_center) != 0) left = box.left + box.width() / 2 - width / 2;
  if ((flags & format_bottom) != 0) top = box.bottom - line_height;
  else if ((flags & format_vcenter) != 0) top = box.top + box.height() / 2 - line_height / 2;
  // Shortening may have cut off the marked character, and then the text is drawn plainly.
  if (mnemonic == std::string::npos || mnemonic >= text.size()) {
    text_out(left, top, string(text));
  } else {
    smart_pointer<draw2d::font> previous = m_font;
    text_out(left, top, text.c_str(), static_cast<int32>(mnemonic));
    // This is measured before the font changes, so it matches the text just drawn.
    const double before = width_of(text.substr(0, mnemonic));
    // The whole character after the marker is emphasised, not only its first byte.
    const std::size_t marked = char_bytes(text, mnemonic);
    if (emphasis != nullptr) select_font(emphasis);
    text_out(left + before, static_cast<double>(top), text.c_str() + mnemonic, static_cast<int32>(marked));
    // The normal font must be back before the tail is measured and drawn. The tail's position
    // therefore uses the marked character's normal width.
    select_font(previous);
    if (mnemonic + marked < text.size())
      text_out(left + width_of(text.substr(0, mnemonic + marked)), static_cast<double>(top), text.c_str() + mnemonic + marked,
               static_cast<int32>(text.size() - mnemonic - marked));
    set_font(previous);
  }
  if ((flags & format_word_break) != 0 && more && !rest.empty()) {
    // The remaining text goes through the same steps in a box one line shorter, until fit_line
    // reports that nothing is left.
    box.top += line_height;
    draw_text_ellipsis(rest.c_str(), static_cast<int32>(rest.size()), box, flags, nullptr);
  }
  return 1;
}

int32 graphics::get_character_positions(std::vector<::size>& positions, const string& text, int32 first, int32 count) {
  const int32 length = static_cast<int32>(text.get_length());
  // A negative count runs back from the byte length: -1 gives length - first, so that first +
  // count equals the length.
  if (count < 0) count = count + length - first + 1;
  positions.clear();
  const std::string s(text.c_str(), static_cast<std::size_t>(length));
  std::size_t offset = 0;
  // The bound is inclusive, giving up to count + 1 entries. Characters before first are stepped
  // over too, because their byte lengths vary.
  for (int32 i = 0; i <= first + count && offset < s.size(); ++i) {
    if (i >= first) {
      const sized e = get_text_extent(text.c_str(), length, static_cast<int32>(offset));
      positions.emplace_back(static_cast<int32>(e.cx), static_cast<int32>(e.cy));
    }
    offset += char_bytes(s, offset);
  }
  return static_cast<int32>(positions.size());
}

}  // namespace draw2d
