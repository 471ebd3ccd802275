// How the XML writer lays a tree out: line breaks and tabs, escaping and the attribute quote.
#pragma once

#include "object_model/types.h"

namespace xml {

class entity_array;

class output_options {
public:
  // Every node on a line of its own ("\r\n" and indent_depth tabs).
  bool new_line = true;
  // Element and attribute values go through the entity table.
  bool escape_values = true;
  char quote_character = '"';
  entity_array* entities = nullptr;
  // Tabs before the outermost node written.
  int32 indent_depth = 0;
};

}  // namespace xml
