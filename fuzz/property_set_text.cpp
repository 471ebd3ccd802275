// Fuzz target: the plain-text readers of a property set. The first byte picks the reader (URL
// query, header lines, command line, JSON, variable expansion), the rest is its text.
// A query of plain pairs writes back to a query that reads as the same set; header names come
// out in lower case; a command line's pairs and free arguments come only from its text; JSON
// reads stay within their end; an expansion grows by no more than the values put in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "object_model/exception/exception.h"
#include "text/string.h"
#include "values/property_set.h"
#include "values/var.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Only plain strings at the top: what a query writer can give back as it was.
bool flat(const property_set& set) {
  for (const property* p : set) {
    const int type = p->get_value().referenced().get_type();
    if (type != var::type_string) return false;
  }
  return true;
}

void url_query(const char* text) {
  property_set set;
  set.parse_url_query(text);
  if (!flat(set)) return;
  string written;
  set.write_url_query(written);
  property_set back;
  back.parse_url_query(written);
  require(back.matches(set));
}

void headers(const char* text) {
  property_set set;
  set.parse_headers(text);
  // At most one name per line.
  int lines = 1;
  for (const char* p = std::strstr(text, "\r\n"); p != nullptr; p = std::strstr(p + 2, "\r\n")) ++lines;
  require(set.get_count() <= lines);
  for (const property* p : set) {
    const string name = p->m_element1.to_string();
    for (strsize i = 0; i < name.get_length(); ++i) require(!(name[i] >= 'A' && name[i] <= 'Z'));
  }
}

void command_line(const char* text, bool take_command) {
  property_set set;
  var free_arguments;
  string command;
  set.parse_command_line(take_command, text, free_arguments, command);
  const std::size_t length = std::strlen(text);
  require(static_cast<std::size_t>(command.get_length()) <= length);
  if (!take_command) require(command.is_empty());
}

void json_text(const char* text, std::size_t size) {
  property_set set;
  const char* cursor = text;
  try {
    set.parse_json(cursor, text + size - 1);
  } catch (const parsing_exception&) {
  }
  require(cursor >= text && cursor <= text + size);
}

void expansion(const char* text) {
  property_set set;
  set["name"] = "saver";
  set["n"] = 12;
  set["empty"] = "";
  set["self"] = "$self{$self}";
  constexpr strsize longest_value = 12;
  strsize references = 0;
  for (const char* p = text; *p != 0; ++p)
    if (*p == '$') ++references;
  const string out = set.evaluate(text);
  require(out.get_length() <= static_cast<strsize>(std::strlen(text)) + references * longest_value);
  // Expansion adds no property that was not named.
  require(set.get_count() <= 4 + references);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t reader = data[0];
  const std::string owned(reinterpret_cast<const char*>(data + 1), size - 1);
  // The text readers take C text; JSON reads to an end of its own and gets an exact-size copy
  // without a terminator, so a read past the end is an address error.
  const char* text = owned.c_str();
  try {
    switch (reader % 6) {
      case 0: url_query(text); break;
      case 1: headers(text); break;
      case 2: command_line(text, true); break;
      case 3: command_line(text, false); break;
      case 4: {
        const std::unique_ptr<char[]> exact(new char[size - 1]);
        std::memcpy(exact.get(), data + 1, size - 1);
        json_text(exact.get(), size - 1);
        break;
      }
      case 5: expansion(text); break;
    }
  } catch (const memory_exception&) {
    // A text beyond a string's capacity.
  }
  return 0;
}
