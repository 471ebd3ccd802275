// The tag reader's main loop, its comment recognition and its file input.
#include "xml/html/lite_html_reader.h"

#include <climits>
#include <cstring>
#include <string>

#include "text/str.h"
#include "xml/html/html.h"

// Makes one pass over a text and reports tags, character data and comments to a handler. read and
// read_file fill buffer and hand over to parse_buffer, which shares position with parse_comment
// and parse_tag: these move it on success and leave it alone on failure, so that a "<" that starts
// nothing can be kept as text. Character data is gathered until the next tag or comment is
// recognised and is reported before it. The tag and attribute readers search through find, whose
// memory of failed searches is valid for one buffer and is reset for each pass.
lite_html_reader::lite_html_reader(quelm::application* app) : object(app) {}

bool lite_html_reader::set_option(int option, bool value) {
  if (option != option_resolve_entities) return false;
  resolve_entities = value;
  return true;
}

bool lite_html_reader::get_option(int option, bool& value) const {
  if (option != option_resolve_entities) return false;
  value = resolve_entities;
  return true;
}

IHTMLReaderEvents* lite_html_reader::set_event_handler(IHTMLReaderEvents* handler) {
  // The setters return the former value so that a caller can put it back afterwards.
  IHTMLReaderEvents* previous = event_handler;
  event_handler = handler;
  return previous;
}

uint64 lite_html_reader::set_app_data(uint64 value) {
  const uint64 previous = app_data;
  app_data = value;
  return previous;
}

uint32 lite_html_reader::set_event_mask(uint32 mask) {
  const uint32 previous = event_mask;
  event_mask = mask;
  return previous;
}

uint32 lite_html_reader::change_event_mask(uint32 add, uint32 remove) {
  const uint32 previous = event_mask;
  // Removal is applied last: a bit named in both add and remove ends up cleared.
  event_mask = (event_mask | add) & ~remove;
  return previous;
}

int lite_html_reader::read(const string& text) {
  buffer = text;
  return parse_buffer();
}

int lite_html_reader::read_file(HANDLE file) {
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  // The low half of a real size may equal INVALID_FILE_SIZE, so the last error has to decide.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
  const uint64 size = static_cast<uint64>(high) << 32 | low;
  // Positions and counts are of type int, which bounds the size that can be read.
  if (size == 0 || size > static_cast<uint64>(INT_MAX)) return 0;
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return 0;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    return 0;
  }
  // The text goes into buffer before the view is unmapped; the handler then runs with neither view
  // nor mapping held.
  buffer = string(static_cast<const char*>(view), static_cast<strsize>(size));
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return parse_buffer();
}

bool lite_html_reader::event_enabled(uint32 mask) const {
  // Wants all bits of mask set. It is false without a handler, so callers can use event_handler
  // straight after it.
  return event_handler != nullptr && (event_mask & mask) == mask;
}

bool lite_html_reader::is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lite_html_reader::unget_char() {
  if (buffer.is_empty()) return '\0';
  // At the start nothing is stepped back, and the first character is returned.
  if (position > 0) --position;
  return buffer[position];
}

char lite_html_reader::read_char() {
  if (position >= buffer.get_length()) return '\0';
  return buffer[position++];
}

// Does nothing here. An override sees each run of text before it is trimmed and tested for being
// empty, so it may shorten the run or clear it.
void lite_html_reader::normalize_characters(string&) {}

const char* lite_html_reader::find(const char* from, const char* end, const char* what, search_slot slot) const {
  const char* base = buffer.c_str();
  // A failure in a shorter range says nothing about the rest of the buffer, so it is neither
  // remembered nor answered from memory.
  const bool to_buffer_end = from >= base && end == buffer.end();
  // After a failed search from 100, one from 250 fails at once, while one from 40 still runs and
  // lowers the mark to 40 if it fails. A slot must therefore be used with one search text only.
  if (to_buffer_end && from - base >= m_not_found_from[slot]) return nullptr;
  const std::size_t n = std::strlen(what);
  for (const char* p = from; p + n <= end; ++p) {
    if (str::iequals(std::string_view(p, n), what)) return p;
  }
  if (to_buffer_end) m_not_found_from[slot] = static_cast<int>(from - base);
  return nullptr;
}

bool lite_html_reader::parse_comment(string& text) {
  const char* base = buffer.c_str();
  const char* end = buffer.end();
  const char* p = base + position;
  if (end - p < 4 || std::memcmp(p, "<!--", 4) != 0) return false;
  const char* body = p + 4;
  const char* dashes = nullptr;
  for (const char* q = body; q + 1 < end; ++q) {
    if (q[0] == '-' && q[1] == '-') {
      dashes = q;
      break;
    }
  }
  // An unclosed comment takes the rest of the buffer, which also ends the main loop.
  if (dashes == nullptr) {
    text = string(body, static_cast<strsize>(end - body));
    position = buffer.get_length();
    return true;
  }
  // White space may stand between the dashes and ">": "<!--a-- >" gives "a".
  const char* after = dashes + 2;
  while (after < end && is_white_space(*after)) ++after;
  if (after >= end || *after != '>') return false;
  text = string(body, static_cast<strsize>(dashes - body));
  position = static_cast<int>(after + 1 - base);
  return true;
}

bool lite_html_reader::parse_tag(lite_html_tag& tag, bool& opening, bool& closing) {
  const int n = tag.parse(*this, buffer.c_str(), buffer.end(), position, opening, closing);
  if (n == 0) return false;
  position += n;
  return true;
}

int lite_html_reader::parse_buffer() {
  // Nothing is reported in this case, not even the begin and end of the parse.
  if (buffer.is_empty() || buffer[0] == '\0') {
    buffer = string();
    return 0;
  }
  // The marks are offsets into the previous buffer; kept, they would make find miss text in this
  // one.
  for (int& from : m_not_found_from) from = INT_MAX;
  position = 0;
  bool aborted = false;
  // The handler sees one tag object, refilled for every tag read.
  lite_html_tag tag;
  // References resolve through the HTML department of the reader's application.
  const html::html& department = html::get_html(get_app());
  // Holds the part of the current run that can no longer be taken straight from the buffer because
  // a reference in it was replaced.
  std::string pending;
  const int length = buffer.get_length();
  // Taken once for the whole pass, so buffer must not be changed by a handler or an overridden
  // step before the end.
  const char* text = buffer.c_str();

  auto flush_text = [&](int run_start, int run_end, bool last) {
    pending.append(text + run_start, static_cast<std::size_t>(run_end - run_start));
    string characters(pending.data(), static_cast<strsize>(pending.size()));
    // Cleared even if text events are off, or the text would turn up in a later run.
    pending.clear();
    normalize_characters(characters);
    if (last) characters.trim_right();
    if (!characters.is_empty() && event_enabled(event_text))
      event_handler->on_text(characters, app_data, aborted);
  };

  if (event_enabled(event_parse)) event_handler->on_parse_begin(app_data, aborted);
  if (!aborted) {
    while (position < length && is_white_space(text[position])) ++position;
    int run_start = position;
    while (!aborted && position < length && text[position] != '\0') {
      const char c = text[position];
      if (c == '&') {
        string resolved;
        const int n = resolve_entities ? department.resolve_entity(text + position, resolved) : 0;
        if (n > 0) {
          // For "a&lt;b" pending becomes "a<" and the run restarts at "b". The resolved "<" is not
          // in the buffer, so it cannot begin a tag.
          pending.append(text + run_start, static_cast<std::size_t>(position - run_start));
          pending.append(resolved.view());
          position += n;
          run_start = position;
        } else {
          ++position;
        }
        continue;
      }
      if (c != '<') {
        ++position;
        continue;
      }
      const int lt = position;
      string comment;
      bool opening = false;
      bool closing = false;
      const bool is_comment = parse_comment(comment);
      const bool is_tag = !is_comment && parse_tag(tag, opening, closing);
      if (!is_comment && !is_tag) {
        // run_start is left alone, so the "<" stays in the run: "1 < 2" is reported as one text.
        position = lt + 1;
        continue;
      }
      // Text before the markup goes out first to keep document order; if the handler aborts there,
      // the markup is not reported.
      if (lt > run_start || !pending.empty()) {
        flush_text(run_start, lt, false);
        if (aborted) break;
      }
      run_start = position;
      if (is_comment) {
        if (!comment.is_empty() && event_enabled(event_comment))
          event_handler->on_comment(comment, app_data, aborted);
        continue;
      }
      // An empty-element tag sets both flags and gives a start event followed by an end event,
      // unless the first one aborts.
      if (opening && event_enabled(event_tag_start)) event_handler->on_tag_start(tag, app_data, aborted);
      if (!aborted && closing && event_enabled(event_tag_end)) event_handler->on_tag_end(tag, app_data, aborted);
    }
    if (!aborted && (position > run_start || !pending.empty())) flush_text(run_start, position, true);
  }
  // Sent after an abort as well, so a handler can pair it with the begin event.
  if (event_enabled(event_parse)) event_handler->on_parse_end(app_data, aborted);
  // position outlives the buffer and serves as the count of characters consumed.
  buffer = string();
  return position;
}
