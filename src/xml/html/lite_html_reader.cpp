// The tag reader's main loop, its comment recognition and its file input.
#include "xml/html/lite_html_reader.h"

#include <climits>
#include <cstring>
#include <string>

#include "streams/file.h"
#include "xml/html/html.h"

namespace {

bool starts_with_ci(const char* p, const char* end, const char* what) {
  for (; *what != '\0'; ++p, ++what) {
    if (p >= end) return false;
    char a = *p;
    char b = *what;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

lite_html_reader::lite_html_reader(quelm::application* app) : object(app) {}

bool lite_html_reader::set_option(int option, bool value) {
  if (option != option_resolve_entities) return false;
  m_resolve_entities = value;
  return true;
}

bool lite_html_reader::get_option(int option, bool& value) const {
  if (option != option_resolve_entities) return false;
  value = m_resolve_entities;
  return true;
}

IHTMLReaderEvents* lite_html_reader::set_event_handler(IHTMLReaderEvents* handler) {
  IHTMLReaderEvents* previous = m_event_handler;
  m_event_handler = handler;
  return previous;
}

uint64 lite_html_reader::set_app_data(uint64 value) {
  const uint64 previous = m_app_data;
  m_app_data = value;
  return previous;
}

uint32 lite_html_reader::set_event_mask(uint32 mask) {
  const uint32 previous = m_event_mask;
  m_event_mask = mask;
  return previous;
}

uint32 lite_html_reader::change_event_mask(uint32 add, uint32 remove) {
  const uint32 previous = m_event_mask;
  m_event_mask = (m_event_mask | add) & ~remove;
  return previous;
}

int lite_html_reader::read(const string& text) {
  m_buffer = text;
  return parse_buffer();
}

int lite_html_reader::read_file(::file::file& f) {
  string text;
  try {
    f.seek(0, ::file::seek_begin);
    if (!f.read_to_end(text)) return 0;
  } catch (...) {
    // A file that cannot be positioned or read gives nothing, as the text reader promises.
    return 0;
  }
  return read(text);
}

bool lite_html_reader::event_enabled(uint32 mask) const {
  return m_event_handler != nullptr && (m_event_mask & mask) == mask;
}

bool lite_html_reader::is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lite_html_reader::unget_char() {
  if (m_buffer.is_empty()) return '\0';
  if (m_position > 0) --m_position;
  return m_buffer[m_position];
}

char lite_html_reader::read_char() {
  if (m_position >= m_buffer.get_length()) return '\0';
  return m_buffer[m_position++];
}

void lite_html_reader::normalize_characters(string&) {}

const char* lite_html_reader::find(const char* from, const char* end, const char* what, search_slot slot) const {
  const char* base = m_buffer.c_str();
  const bool to_buffer_end = from >= base && end == m_buffer.end();
  if (to_buffer_end && from - base >= m_not_found_from[slot]) return nullptr;
  const std::size_t n = std::strlen(what);
  for (const char* p = from; p + n <= end; ++p) {
    if (starts_with_ci(p, end, what)) return p;
  }
  if (to_buffer_end) m_not_found_from[slot] = static_cast<int>(from - base);
  return nullptr;
}

bool lite_html_reader::parse_comment(string& text) {
  const char* base = m_buffer.c_str();
  const char* end = m_buffer.end();
  const char* p = base + m_position;
  if (end - p < 4 || std::memcmp(p, "<!--", 4) != 0) return false;
  const char* body = p + 4;
  const char* dashes = nullptr;
  for (const char* q = body; q + 1 < end; ++q) {
    if (q[0] == '-' && q[1] == '-') {
      dashes = q;
      break;
    }
  }
  if (dashes == nullptr) {
    text = string(body, static_cast<strsize>(end - body));
    m_position = m_buffer.get_length();
    return true;
  }
  const char* after = dashes + 2;
  while (after < end && is_white_space(*after)) ++after;
  if (after >= end || *after != '>') return false;
  text = string(body, static_cast<strsize>(dashes - body));
  m_position = static_cast<int>(after + 1 - base);
  return true;
}

bool lite_html_reader::parse_tag(lite_html_tag& tag, bool& opening, bool& closing) {
  const int n = tag.parse(*this, m_buffer.c_str(), m_buffer.end(), m_position, opening, closing);
  if (n == 0) return false;
  m_position += n;
  return true;
}

int lite_html_reader::parse_buffer() {
  if (m_buffer.is_empty() || m_buffer[0] == '\0') {
    m_buffer = string();
    return 0;
  }
  for (int& from : m_not_found_from) from = INT_MAX;
  m_position = 0;
  bool aborted = false;
  // The handler sees one tag object, refilled for every tag read.
  lite_html_tag tag;
  std::string pending;
  const int length = m_buffer.get_length();
  const char* text = m_buffer.c_str();

  auto flush_text = [&](int run_start, int run_end, bool last) {
    pending.append(text + run_start, static_cast<std::size_t>(run_end - run_start));
    string characters(pending.data(), static_cast<strsize>(pending.size()));
    pending.clear();
    normalize_characters(characters);
    if (last) characters.trim_right();
    if (!characters.is_empty() && event_enabled(event_text))
      m_event_handler->on_text(characters, m_app_data, aborted);
  };

  if (event_enabled(event_parse)) m_event_handler->on_parse_begin(m_app_data, aborted);
  if (!aborted) {
    while (m_position < length && is_white_space(text[m_position])) ++m_position;
    int run_start = m_position;
    while (!aborted && m_position < length && text[m_position] != '\0') {
      const char c = text[m_position];
      if (c == '&') {
        string resolved;
        const int n = m_resolve_entities ? html::get_html().resolve_entity(text + m_position, resolved) : 0;
        if (n > 0) {
          pending.append(text + run_start, static_cast<std::size_t>(m_position - run_start));
          pending.append(resolved.c_str(), static_cast<std::size_t>(resolved.get_length()));
          m_position += n;
          run_start = m_position;
        } else {
          ++m_position;
        }
        continue;
      }
      if (c != '<') {
        ++m_position;
        continue;
      }
      const int lt = m_position;
      string comment;
      bool opening = false;
      bool closing = false;
      const bool is_comment = parse_comment(comment);
      const bool is_tag = !is_comment && parse_tag(tag, opening, closing);
      if (!is_comment && !is_tag) {
        m_position = lt + 1;
        continue;
      }
      if (lt > run_start || !pending.empty()) {
        flush_text(run_start, lt, false);
        if (aborted) break;
      }
      run_start = m_position;
      if (is_comment) {
        if (!comment.is_empty() && event_enabled(event_comment))
          m_event_handler->on_comment(comment, m_app_data, aborted);
        continue;
      }
      if (opening && event_enabled(event_tag_start)) m_event_handler->on_tag_start(tag, m_app_data, aborted);
      if (!aborted && closing && event_enabled(event_tag_end)) m_event_handler->on_tag_end(tag, m_app_data, aborted);
    }
    if (!aborted && (m_position > run_start || !pending.empty())) flush_text(run_start, m_position, true);
  }
  if (event_enabled(event_parse)) m_event_handler->on_parse_end(m_app_data, aborted);
  m_buffer = string();
  return m_position;
}
