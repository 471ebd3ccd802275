// The HTML tag reader: one pass over a text, telling a handler of each start tag, end tag,
// run of character data and comment, in document order. It builds no tree.
#pragma once

#include "object_model/object.h"
#include "text/string.h"
#include "xml/html/lite_html_tag.h"
#include "xml/html/reader_events.h"

#include "platform/kernel/kernel.h"

class lite_html_reader : virtual public object {
public:
  // Event mask bits.
  static constexpr uint32 event_parse = 1;  // begin and end
  static constexpr uint32 event_tag_start = 2;
  static constexpr uint32 event_tag_end = 4;
  static constexpr uint32 event_text = 8;
  static constexpr uint32 event_comment = 16;
  // Option 0: resolve entity references in character data.
  static constexpr int option_resolve_entities = 0;

  explicit lite_html_reader(quelm::application* app = nullptr);
  ~lite_html_reader() override = default;

  bool set_option(int option, bool value);
  bool get_option(int option, bool& value) const;
  IHTMLReaderEvents* set_event_handler(IHTMLReaderEvents* handler);
  uint64 set_app_data(uint64 value);
  uint32 set_event_mask(uint32 mask);
  uint32 change_event_mask(uint32 add, uint32 remove);

  // Reads the text; the characters consumed.
  int read(const string& text);
  // Reads the whole of an open file through a read-only view of it; 0 when it cannot be sized,
  // mapped or viewed (an empty file has no view).
  int read_file(HANDLE file);

  bool event_enabled(uint32 mask) const;
  static bool is_white_space(char c);
  char unget_char();
  char read_char();

  // The reader's steps, for a reader that recognises comments or tags its own way.
  virtual int parse_buffer();
  virtual bool parse_comment(string& text);
  virtual bool parse_tag(lite_html_tag& tag, bool& opening, bool& closing);
  virtual void normalize_characters(string& text);

  bool resolve_entities = true;
  uint64 app_data = 0;
  int position = 0;
  uint32 event_mask = 31;
  IHTMLReaderEvents* event_handler = nullptr;
  string buffer;

  // Searches of the tag and attribute readers: the first place in [from, end) where the text
  // begins with what (ASCII letter case aside), or null. A search to the buffer's end that
  // found nothing is remembered, so that a text of many unfinished tags is read in one pass.
  enum search_slot { search_close = 0, search_apostrophe, search_quote, search_encoded_apostrophe, search_slots };
  const char* find(const char* from, const char* end, const char* what, search_slot slot) const;

private:
  mutable int m_not_found_from[search_slots] = {};
};
