// Small readers over the XML layer's nodes shared by the syntax loaders.
#pragma once

#include <string>

#include "text/string.h"
#include "xml/entity_array.h"
#include "xml/node.h"
#include "xml/parse_options.h"

namespace hilite::xml_reading {

// The attribute's text; empty when it is missing.
inline string attribute(const xml::node* element, const char* name) {
  string out;
  if (!element->get_attribute(name, out)) out.clear();
  return out;
}

inline bool is_element(const xml::node* n) { return n != nullptr && n->kind() == xml::node_kind::element; }

inline std::string key(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

// Options for reading syntax files: the five predefined references decode, and backslashes stay
// as written, since they belong to the expressions.
inline void prepare_options(xml::parse_options& options, xml::entity_array& entities) {
  entities.add('&', "amp;");
  entities.add('<', "lt;");
  entities.add('>', "gt;");
  entities.add('"', "quot;");
  entities.add('\'', "apos;");
  options.entities = &entities;
  options.escape_character = 0;
}

}  // namespace hilite::xml_reading
