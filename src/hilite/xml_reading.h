// Small readers over the XML layer's nodes shared by the syntax loaders.
#pragma once

#include <string>

#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "text/escape.h"
#include "text/string.h"
#include "xml/document.h"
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

// Options for reading syntax files: the five predefined references decode, and backslashes stay
// as written, since they belong to the expressions.
inline void prepare_options(xml::parse_options& options, xml::entity_array& entities) {
  entities.add_references_of(markup_xml);
  options.entities = &entities;
  options.escape_character = 0;
}

// A syntax file read with those options; root() is null when the text is no document.
class syntax_document {
public:
  template <class APP>
  syntax_document(APP* app, const string& text) {
    prepare_options(m_options, m_entities);
    m_document = smart_pointer<xml::document>(adopt_new(new xml::document(app, &m_options)));
    try {
      m_loaded = m_document->load(text);
    } catch (const ::exception::base&) {
      m_loaded = false;
    }
  }
  syntax_document(const syntax_document&) = delete;
  syntax_document& operator=(const syntax_document&) = delete;
  xml::node* root() const { return m_loaded ? m_document->get_root() : nullptr; }

private:
  xml::parse_options m_options;
  xml::entity_array m_entities;
  smart_pointer<xml::document> m_document;
  bool m_loaded = false;
};

}  // namespace hilite::xml_reading
