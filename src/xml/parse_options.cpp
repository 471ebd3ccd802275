// The parse options record and its first-error rule.
#include "xml/parse_options.h"

namespace xml {

// The members get their in-class defaults first; the assignment then replaces them.
parse_options::parse_options(const parse_options& other) { *this = other; }

// Copied member by member because std::atomic has no copy assignment, which rules out a defaulted
// operator. A new field must be added here or copies lose it.
parse_options& parse_options::operator=(const parse_options& other) {
  if (this == &other) return *this;
  trim_value = other.trim_value;
  decode_entities = other.decode_entities;
  entities = other.entities;
  escape_character = other.escape_character;
  force_parse = other.force_parse;
  text = other.text;
  error_occurred.store(other.error_occurred.load());
  error_position = other.error_position;
  error_code = other.error_code;
  error_message = other.error_message;
  held = other.held;
  load_external_entities = other.load_external_entities;
  max_depth = other.max_depth;
  max_entity_bytes = other.max_entity_bytes;
  max_entity_depth = other.max_entity_depth;
  max_file_entities = other.max_file_entities;
  return *this;
}

void parse_options::set_error(parse_error code, const char* position, const string& message) {
  // The shared default record may see two failing parses at once: only one writes.
  bool expected = false;
  // Tests and raises the flag in one step, so a later caller returns with the first error's fields
  // untouched.
  if (!error_occurred.compare_exchange_strong(expected, true)) return;
  error_position = position;
  error_code = code;
  error_message = message;
}

void parse_options::clear_error() {
  error_position = nullptr;
  error_code = parse_error::none;
  error_message = string();
  // Lowered last: set_error writes nothing while the flag is up, so a new error cannot be wiped by
  // the resets above.
  error_occurred.store(false);
}

}  // namespace xml
