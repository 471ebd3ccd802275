// What the XML parser is told (trimming, decoding, the escape character, forgiving end tags)
// and where it records the first error of the parses that use the record.
#pragma once

#include <atomic>

#include "containers/smart_pointer.h"
#include "text/string.h"

namespace xml {

class entity_array;

enum class parse_error : int32 {
  none = 0,
  element_not_closed = 1,
  not_closed = 2,
  not_nested = 3,
  attribute_error = 4,
  // Limits that keep hostile input from exhausting the stack or memory.
  nested_too_deep = 5,
  entity_limit = 6,
  // A reference to an entity that no declaration names.
  undefined_entity = 7,
  // An entity whose replacement text refers back to itself, directly or through others.
  entity_loop = 8,
};

class parse_options {
public:
  parse_options() = default;
  parse_options(const parse_options& other);
  parse_options& operator=(const parse_options& other);

  // Records the error unless one is recorded already; the first error stays.
  void set_error(parse_error code, const char* position, const string& message);
  // Makes the record ready to collect the error of a new parse.
  void clear_error();

  bool trim_value = false;
  bool decode_entities = true;
  entity_array* entities = nullptr;
  // Dropped from copied values, keeping the character after it literally; 0 switches it off.
  char escape_character = '\\';
  bool force_parse = false;
  string text;
  std::atomic<bool> error_occurred{false};
  const char* error_position = nullptr;
  parse_error error_code = parse_error::none;
  string error_message;
  smart_pointer<object> held;

  // References to SYSTEM and PUBLIC entities read the named file (beside the document or below
  // its folder) only when this is set; otherwise they stay in the text as written.
  bool load_external_entities = false;
  // Elements nested deeper than this fail the parse.
  int32 max_depth = 256;
  // Bytes that entity references may add to the text of one parse, nested references included.
  int64 max_entity_bytes = 8 * 1024 * 1024;
  // How deep entity values may refer to further entities.
  int32 max_entity_depth = 40;
  // References to file entities that one parse may expand (files may refer to files).
  int32 max_file_entities = 32;
};

}  // namespace xml
