// An XML document: its top level (the node part), the entity maps that its DOCTYPE fills, the
// parse options it uses and the working copy of the text being parsed.
#pragma once

#include "containers/map.h"
#include "values/tree_data.h"
#include "xml/node.h"

namespace xml {

class edit;

using entity_map = map<string, const string&, string, const string&>;

class document : virtual public node, virtual public ::data::data {
public:
  explicit document(quelm::application* app = nullptr, parse_options* options = nullptr);
  ~document() override;

  // Replaces the top level with what the text holds; false when no root element could be
  // read (nodes appended before the failure stay).
  bool load(const char* text);
  bool load(const string& text) { return load(text.c_str()); }
  // Reads the whole file and loads it; its folder is where file entities are looked up.
  bool load_file(const char* path);
  // The first top-level element; a nameless one is appended when there is none.
  node* get_root();
  // The other document's root assigned into this one's root.
  void assign(document* other);

  // Reads the text that write gave back as a whole document, so the root stays the root.
  void read(::file::istream& stream) override;

  // The parse options of this document: the ones given at construction, else the department's.
  parse_options* get_parse_options() const;
  const string& get_path() const { return m_path; }
  const string& get_working_text() const { return m_text; }

  entity_map m_internal_entities;
  // Entity name to the system literal of a SYSTEM or PUBLIC declaration.
  entity_map m_external_entities;
  parse_options* m_parse_options = nullptr;
  string m_path;
  string m_text;
  edit* m_current_edit = nullptr;

private:
  friend class parser;
  void add_predefined_entities();
};

// A document under the name the data views use.
class data : public document {
public:
  explicit data(quelm::application* app = nullptr, parse_options* options = nullptr)
      : object(app), node(app), document(app, options) {}
};

}  // namespace xml
