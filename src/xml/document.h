// An XML document: its top level (the node part), the entity maps that its DOCTYPE fills, the
// parse options it uses and the working copy of the text being parsed.
#pragma once

#include <memory>

#include "containers/map.h"
#include "values/tree_data.h"
#include "xml/node.h"

class base_edit;

namespace file {
class file;
}

namespace xml {

class edit;

using entity_map = map<string, const string&, string, const string&>;

class document : virtual public node, virtual public ::data::data {
public:
  // Without options of its own the document parses with a private copy of the department's
  // defaults, so the errors it records are its own and each load starts without one.
  explicit document(quelm::application* app = nullptr, parse_options* options = nullptr);
  ~document() override;

  // Replaces the top level with what the text holds; false when no root element could be
  // read (nodes appended before the failure stay).
  bool load(const char* text);
  bool load(const string& text) { return load(text.c_str()); }
  // The rest of the file from its position, read in pieces, then loaded.
  bool load(::file::file& f);
  // Reads the whole file and loads it; its folder is where file entities are looked up.
  bool load_file(const char* path);
  // The first top-level element; a nameless one is appended when there is none.
  node* get_root();
  // The other document's root assigned into this one's root.
  void assign(document* other);
  // Replays the items of an XML edit of this document that were not applied yet; a path that
  // no longer leads to a node ends the replay. simple_exception "edit exception" for an edit
  // that is not one of this document.
  virtual void apply_edit(base_edit* e);

  // Reads the text that write gave back as a whole document, so the root stays the root.
  void read(::file::istream& stream) override;

  // The options the parser uses: the ones given at construction, else the document's own.
  parse_options* get_parse_options();
  const string& get_path() const { return m_path; }
  // What the last parse read; kept after a failed parse (the recorded error points into it),
  // released after a successful one.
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

  std::unique_ptr<parse_options> m_own_options;
};

// A document under the name the data views use.
class data : public document {
public:
  explicit data(quelm::application* app = nullptr, parse_options* options = nullptr)
      : object(app), node(app), document(app, options) {}
};

}  // namespace xml
