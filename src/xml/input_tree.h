// Reads objects back from a document node by node: each import makes the child of that name
// current (none when it is missing) and lets the object read it.
#pragma once

#include "containers/smart_pointer.h"
#include "xml/tree_base.h"

namespace xml {

class document;
class node;

class input_tree : public tree_base {
public:
  explicit input_tree(quelm::application* app = nullptr, tree_schema* schema = nullptr);
  ~input_tree() override;

  virtual node* import_var(const char* name, var& value);
  // At the top the root must carry the name (else the C text "Node not found"), and nothing
  // is read when its attributes do not hold the set.
  virtual node* import_with_attributes(const char* name, const property_set& set, importable& i);
  virtual node* import_node(const char* name, importable& i);
  virtual bool get_attribute_int(const char* name, int32& value);
  virtual bool get_attribute_string(const char* name, string& value);
  virtual void get_current_value(string& value);

  // The named child's text into the var; the var stays as it was when there is none.
  void read_value(const char* name, var& value);

  node* get_current() const { return m_current.get(); }

  document* m_document = nullptr;

protected:
  smart_pointer<node> m_current;
};

}  // namespace xml
