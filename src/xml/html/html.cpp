// The HTML department's text operations, tag kinds and display categories.
#include "xml/html/html.h"

#include <mutex>
#include <string>

#include "values/var.h"
#include "xml/xml_text.h"

namespace html {

namespace {

// Escapes and decodes HTML text, sorts tag names into numeric kinds and display categories, and
// looks up colour keywords. Decoding walks from one "&" to the next and leaves the recognition of
// a reference to the entity resolver, which works on the table the department owns. The tag
// lookups compare interned ids with a fixed table and use no state of the object. Colour lookups
// find nothing until on_initialize has filled the keyword map, so get_html initialises a
// department before handing it out.
struct tag_row {
  const char* name;
  int kind;
  int display;
};

// The row index ties a name here to its id in known_ids::tags. The kind numbers are repeated in
// hidden_kind and last_kind, so a row added or renumbered must be checked against both.
constexpr tag_row tag_rows[] = {
    {"html", 4, display_none},        {"head", 5, display_none},       {"title", 6, display_none},
    {"meta", 7, display_none},        {"link", 8, display_none},       {"style", 9, display_none},
    {"script", 10, display_none},     {"body", 11, display_inline},    {"span", 12, display_inline},
    {"h1", 13, display_block},        {"h2", 14, display_block},       {"h3", 15, display_block},
    {"h4", 16, display_block},        {"h5", 17, display_block},       {"p", 18, display_block},
    {"table", 19, display_table},     {"tbody", 20, display_none},     {"tr", 21, display_table_row},
    {"td", 22, display_table_cell},   {"div", 23, display_block},      {"br", 24, display_inline},
    {"form", 25, display_inline},     {"input", 26, display_inline},   {"select", 27, display_inline},
    {"option", 28, display_inline},   {"img", 29, display_inline},     {"font", 30, display_inline},
    {"li", 31, display_block},        {"a", 32, display_inline},       {"strong", 33, display_inline},
};
constexpr int last_kind = 33;

// The tag names and display words, interned once.
struct known_ids {
  id tags[std::size(tag_rows)];
  id none{"none"}, block{"block"}, inline_{"inline"}, table{"table"}, table_row{"table-row"},
      table_cell{"table-cell"};
  known_ids() {
    for (std::size_t i = 0; i < std::size(tag_rows); ++i) tags[i] = id(tag_rows[i].name);
  }
};

const known_ids& ids() {
  // Built on the first call and not at program start; the language makes concurrent first calls
  // wait for one construction.
  static const known_ids table;
  return table;
}

// Matches the rows marked display_none: 4 (html) to 10 (script), and 20 (tbody).
bool hidden_kind(int kind) { return (kind >= 4 && kind <= 10) || kind == 20; }

void append_code_point(std::string& out, uint32 code) {
  out += "&#";
  out += std::to_string(code);
  out += ';';
}

// The code point of the UTF-8 sequence at p (lead byte 0xC0 or above) and its length; 0 for
// a lead byte whose sequence is broken, which then counts as one byte of its own.
int decode_sequence(const unsigned char* p, const unsigned char* end, uint32& code) {
  const unsigned char lead = *p;
  int n;
  uint32 min;
  if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    code = lead & 0x07;
    min = 0x10000;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    n = 3;
    code = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    n = 2;
    code = lead & 0x1F;
    min = 0x80;
  } else {
    return 0;
  }
  // The length test must come before the loop, which reads up to p[n - 1].
  if (end - p < n) return 0;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes E2 82 AC give 0x2, then
  // 0x82, then 0x20AC, which is above the minimum 0x800 and passes; encode_entities writes it as
  // "&#8364;".
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

html::html(quelm::application* app) : object(app), quelm::department(app), m_entities(std::make_unique<HTMLEntityResolver::CharEntityRefs>()) {}

html::~html() = default;

bool html::on_initialize(void*) {
  if (!initialize()) return false;
  // The test keeps a repeated start from filling the map again.
  if (m_colours.is_empty()) fill_colour_table();
  return true;
}

bool html::initialize() { return true; }

string html::encode_entities(const char* text) const {
  if (text == nullptr) return string();
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + std::char_traits<char>::length(text);
  while (p < end) {
    const unsigned char c = *p;
    if (const char* reference = markup_reference(static_cast<char>(c), markup_html)) {
      out += reference;
      ++p;
      continue;
    }
    uint32 code = 0;
    const int n = c >= 0xC0 ? decode_sequence(p, end, code) : 0;
    if (n > 0) {
      append_code_point(out, code);
      p += n;
      continue;
    }
    // Plain ASCII arrives here, and so does a byte that begins no valid UTF-8 sequence; it is
    // copied unchanged and the scan resumes at the next byte.
    out += static_cast<char>(c);
    ++p;
  }
  return string(out);
}

string html::escape_special_chars(const char* text) const { return xml::escape_html_text(text); }

string html::decode_entities(const string& text) const {
  const char* p = text.c_str();
  const char* amp = std::char_traits<char>::find(p, static_cast<std::size_t>(text.get_length()), '&');
  if (amp == nullptr) return text;
  // One pass: a character that a reference gave is never read as the start of another.
  std::string out;
  const char* end = text.end();
  while (amp != nullptr) {
    out.append(p, static_cast<std::size_t>(amp - p));
    string resolved;
    // n is the length of the reference in the source, not of its replacement. In "&amp;lt;" the
    // first five characters give "&", the scan resumes at "lt;", and the result is "&lt;".
    const int n = resolve_entity(amp, resolved);
    if (n > 0) {
      out.append(resolved.view());
      p = amp + n;
    } else {
      out += '&';
      p = amp + 1;
    }
    amp = p < end ? std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), '&') : nullptr;
  }
  out.append(p, static_cast<std::size_t>(end - p));
  return string(out);
}

int html::resolve_entity(const char* text, string& out) const {
  return HTMLEntityResolver::resolve_entity(text, out, *m_entities);
}

// Gives 0 for an empty tag and 1 for a name outside the table, so neither can be confused with a
// row's kind, which starts at 4.
int html::tag_kind(const id& tag) const {
  if (tag.is_empty()) return 0;
  const known_ids& k = ids();
  for (std::size_t i = 0; i < std::size(tag_rows); ++i)
    if (k.tags[i] == tag) return tag_rows[i].kind;
  return 1;
}

int html::default_display(int kind) const {
  for (const tag_row& row : tag_rows)
    if (row.kind == kind) return row.display;
  // Kinds without a row, such as the 0 and 1 of tag_kind, come out as inline.
  return kind >= 0 && kind <= last_kind && hidden_kind(kind) ? display_none : display_inline;
}

int html::display_of(const var& value, int kind) const {
  if (value.is_empty()) return default_display(kind);
  string text = value.get_string();
  text.make_lower();
  if (!text.is_empty()) {
    const id word(text);
    const known_ids& k = ids();
    if (word == k.none) return display_none;
    if (word == k.block) return display_block;
    if (word == k.inline_) return display_inline;
    if (word == k.table) return display_table;
    if (word == k.table_row) return display_table_row;
    if (word == k.table_cell) return display_table_cell;
  }
  // An unknown word does not bring back the tag's default: "flex" on a div (kind 23) gives inline,
  // not block. Hidden kinds stay hidden unless one of the words above says otherwise.
  return hidden_kind(kind) ? display_none : display_inline;
}

bool html::is_displayed_kind(int kind) const { return !hidden_kind(kind); }

id html::compose_property(const id& property, const id& suffix) const {
  return id(property.to_string() + suffix.to_string());
}

bool html::find_colour(const string& keyword, uint32& value) const {
  const auto* found = m_colours.find_assoc(keyword);
  if (found == nullptr) return false;
  // Written on a match only; on false the caller's variable keeps what it held.
  value = found->m_element2;
  return true;
}

namespace {

// Never destroyed: readers held by other static objects may still reach it at exit.
html& process_html() {
  static html* const h = [] {
    auto* made = new html();
    made->initialize1();
    made->initialize();
    return made;
  }();
  return *h;
}

// Two threads asking a system for its department at once make one.
std::mutex& creation_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

html& get_html(quelm::application* app) {
  quelm::system* s = app != nullptr ? app->get_system() : nullptr;
  if (s == nullptr) return process_html();
  // Held over both the test and the store, so a second thread finds the department the first one
  // made. The mutex is not recursive: initialisation below must not come back here for an
  // application that has a system.
  std::lock_guard<std::mutex> hold(creation_lock());
  if (s->m_phtml_department.is_set()) {
    auto* held = dynamic_cast<html*>(s->m_phtml_department.get());
    return held != nullptr ? *held : process_html();
  }
  smart_pointer<html> made(adopt_new(new html(s)));
  // On failure nothing is stored in the system, so the next call tries again.
  if (!made->initialize1() || !made->initialize()) return process_html();
  // The system's pointer keeps the department alive after the local one goes, which is what makes
  // the returned reference usable.
  s->m_phtml_department = made;
  return *made;
}

}  // namespace html
