// The plain text forms of a property set: URL queries, header lines, command lines, the XML
// attribute form of a property and variable expansion.
#include <cstring>
#include <string>

#include "containers/string_array.h"
#include "text/escape.h"
#include "text/parse/parse.h"
#include "values/property_set.h"
#include "xml/department.h"
#include "xml/entity_array.h"
#include "xml/output_options.h"

namespace {

// Deeper dotted keys would nest sets whose destruction recurses once per level; the parts
// beyond this depth stay together as one key of the innermost set.
constexpr int max_query_nesting = 64;

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

string strip_quotes(const string& token) {
  strsize start = 0, end = token.get_length();
  const char* t = token.c_str();
  while (start < end && (t[start] == '"' || t[start] == '\'')) ++start;
  while (end > start && (t[end - 1] == '"' || t[end - 1] == '\'')) --end;
  return start == 0 && end == token.get_length() ? token : string(t + start, end - start);
}

// Whether v's text (a string array's is its elements one after another) is text, without
// building that text: a key given many times would otherwise cost its whole history each time.
bool text_is(const var& value, const char* text) {
  const var& v = value.referenced();
  if (v.get_type() != var::type_stra) return std::strcmp(v.get_string(), text) == 0;
  const string_array<>& elements = const_cast<var&>(v).stra();
  for (int i = 0; i < elements.get_count(); ++i) {
    const string& e = elements[i];
    for (strsize k = 0; k < e.get_length(); ++k, ++text) {
      if (e[k] == 0) return *text == 0;  // the text ends at its first NUL, as strcmp reads it
      if (*text != e[k]) return false;
    }
  }
  return *text == 0;
}

// Appends with a step that doubles past a thousand elements, as a long query or command line
// adds to one array hundreds of thousands of times; the array keeps its own step.
void add_growing(string_array<>& a, const string& text) {
  const int n = a.get_count();
  const int step = a.get_grow_by();
  if (n < 1024 || step >= n) {
    a.add(text);
    return;
  }
  a.set_size(n, n);
  a.add(text);
  a.set_size(n + 1, step);
}

// The last part of a query key takes its value: 3 for none, a string array when a different
// value comes again, else the string.
void store_query_value(property& target, const string* value) {
  if (value == nullptr) {
    target = 3;
  } else if (!target.is_new() && !text_is(target.get_value(), value->c_str())) {
    add_growing(target.stra(), *value);
  } else {
    target = *value;
  }
}

// Text left for the pair reader: an "=" counts, which the parser's own count skips.
bool pair_text_left(const str::parse& parser) {
  for (strsize p = parser.position < 0 ? 0 : parser.position; p < parser.length && parser.text[p] != 0; ++p)
    if (parser.text[p] != ' ' && parser.text[p] != '\t') return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// URL queries

void property_set::parse_url_query(const char* text) {
  if (text == nullptr) return;
  if (*text == 0) {
    // The usual query, none: the walk below makes one empty key with the empty text, here
    // without decoding or interning anything.
    static const hashed_id empty_key("");
    const string empty;
    store_query_value((*this)[empty_key], &empty);
    return;
  }
  const char* segment = text;
  // The property of the last plain key: a key given again and again is looked up once. Nothing
  // here removes a property, so the node stays where it is.
  string last_key;
  property* last = nullptr;
  for (;;) {
    const char* amp = std::strchr(segment, '&');
    const strsize length = amp != nullptr ? static_cast<strsize>(amp - segment) : static_cast<strsize>(std::strlen(segment));
    const char* eq = static_cast<const char*>(std::memchr(segment, '=', static_cast<std::size_t>(length)));
    const strsize key_length = eq != nullptr ? static_cast<strsize>(eq - segment) : length;
    const string key = url_decode(segment, key_length);
    const string value = eq != nullptr ? url_decode(eq + 1, static_cast<strsize>(segment + length - eq - 1)) : string();
    if (last != nullptr && key.get_length() == last_key.get_length() &&
        std::memcmp(key.c_str(), last_key.c_str(), static_cast<std::size_t>(key.get_length())) == 0) {
      store_query_value(*last, &value);
    } else if (std::strchr(key.c_str(), '.') == nullptr) {
      last = &(*this)[key.c_str()];
      last_key = key;
      store_query_value(*last, &value);
    } else {
      set_query_item(key, &value);
    }
    if (amp == nullptr) break;
    segment = amp + 1;
  }
}

void property_set::set_url_query_item(const char* key, const char* value) {
  if (value == nullptr) {
    set_query_item(key, nullptr);
    return;
  }
  const string text(value);
  set_query_item(key, &text);
}

void property_set::set_query_item(const char* key, const string* value) {
  if (key == nullptr) key = "";
  // Most keys have no dot: the key is its only part.
  if (std::strchr(key, '.') == nullptr) {
    store_query_value((*this)[key], value);
    return;
  }
  string_array<> parts;
  parts.add_tokens(key, ".", true);
  if (parts.get_size() == 0) parts.add("");
  if (parts.get_size() > max_query_nesting + 1) {
    string tail = parts.get_data()[max_query_nesting];
    for (int i = max_query_nesting + 1; i < parts.get_size(); ++i) {
      tail += ".";
      tail += parts.get_data()[i];
    }
    parts.set_size(max_query_nesting + 1);
    parts.get_data()[max_query_nesting] = tail;
  }
  property_set* current = this;
  for (int i = 0; i + 1 < parts.get_size(); ++i) current = &(*current)[parts.get_data()[i]].propset();
  store_query_value((*current)[parts.get_data()[parts.get_size() - 1]], value);
}

void property_set::write_url_query(string& out) const {
  bool first = true;
  for (const property* p : *this) {
    if (!first) out += "&";
    first = false;
    // Names are encoded too: a name holding "&" or "=" would otherwise split the pair.
    out += url_encode(p->m_element1.to_string());
    out += "=";
    out += url_encode(p->m_element2.get_string());
  }
}

// ---------------------------------------------------------------------------------------------
// header lines

void property_set::parse_headers(const char* text) {
  if (text == nullptr) return;
  const char* line = text;
  for (;;) {
    const char* end = std::strstr(line, "\r\n");
    const strsize length = end != nullptr ? static_cast<strsize>(end - line) : static_cast<strsize>(std::strlen(line));
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(length)));
    if (colon == nullptr) {
      string key(line, length);
      key.make_lower();
      var empty;
      empty.set_type(var::type_empty, false);
      (*this)[key] = empty;
    } else {
      string key(line, static_cast<strsize>(colon - line));
      key.make_lower();
      // One separating blank after the colon is dropped; any other byte belongs to the value.
      const char* value = colon + 1;
      const char* line_end = line + length;
      if (value < line_end && (*value == ' ' || *value == '\t')) ++value;
      (*this)[key] = string(value, static_cast<strsize>(line_end - value));
    }
    if (end == nullptr) break;
    line = end + 2;
  }
}

// ---------------------------------------------------------------------------------------------
// command lines

void property_set::parse_command_line(bool take_command, const char* text, var& free_arguments, string& command) {
  if (text == nullptr) return;
  str::parse parser(text, static_cast<strsize>(std::strlen(text)), string("= "));
  parser.quotes = true;
  if (take_command && parser.bytes_left() > 0) command = parser.next_token();

  while (parser.bytes_left() > 0) {
    const string raw = parser.next_token();
    if (raw == ":") break;
    const string token = strip_quotes(raw);
    var& v = free_arguments;
    if (v.is_empty()) {
      v = token;
    } else if (v.get_type() == var::type_string || v.get_type() == var::type_stra) {
      add_growing(v.stra(), token);
    } else if (v.get_type() == var::type_propset) {
      add_growing(v.propset()["stra"].stra(), token);
    } else {
      // Another kind is kept under "varFile" of the set that takes its place.
      const var former(v);
      property_set& set = v.propset();
      set.remove_all();
      set["varFile"] = former;
      set["stra"].stra().add(token);
    }
  }

  enum { state_name, state_equals, state_value } state = state_name;
  string name, token;
  int closing_steps = 0;
  for (;;) {
    if (pair_text_left(parser)) {
      token = strip_quotes(parser.next_name());
    } else if (closing_steps++ == 2) {
      break;
    }
    switch (state) {
      case state_name:
        name = token;
        state = state_equals;
        break;
      case state_equals:
        if (token == "=") {
          state = state_value;
        } else {
          set_query_item(name, nullptr);
          name = token;
        }
        break;
      case state_value:
        set_query_item(name, &token);
        name = string();
        token = string();
        state = state_name;
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// XML attribute form

string property::get_xml_attribute(const xml::output_options* options) const {
  const xml::output_options* o = options != nullptr ? options : xml::get_department().get_output_options();
  const xml::output_options fallback;
  if (o == nullptr) o = &fallback;
  string value = m_element2.get_string();
  if (o->escape_values && o->entities != nullptr) value = o->entities->escape(value);
  // Backslash escapes, the backslash first so that those added later stay single: the XML
  // reader's escape character turns them back into the characters.
  const string name = m_element1.to_string();
  std::string out(name.view());
  out += '=';
  out += o->quote_character;
  for (const char* p = value.c_str(); p < value.end(); ++p) {
    switch (*p) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        out += *p;
        break;
    }
  }
  out += o->quote_character;
  out += ' ';
  return string(out);
}

// ---------------------------------------------------------------------------------------------
// variable expansion

string property_set::get_variable(const char* token) {
  if (token == nullptr) return string();
  const char* name = *token == '$' ? token + 1 : token;
  return (*this)[name].get_string();
}

string property_set::evaluate(const char* text) {
  string out(text != nullptr ? text : "");
  evaluate(out);
  return out;
}

void property_set::evaluate(string& text) {
  strsize i = 0;
  while (i < text.get_length()) {
    const char* t = text.c_str();
    const char c = t[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '{' && t[i + 1] == '$') {
      const strsize close = text.find('}', i + 2);
      if (close < 0) return;
      const string value = get_variable(string("$") + text.mid(i + 2, close - i - 2));
      text.replace_range(i, close + 1, value);
      i += value.get_length();
      continue;
    }
    if (c == '$') {
      if (!is_name_start(t[i + 1])) return;
      strsize end = i + 1;
      while (is_name_char(t[end])) ++end;
      const string value = get_variable(text.mid(i, end - i));
      text.replace_range(i, end, value);
      i += value.get_length();
      continue;
    }
    ++i;
  }
}
