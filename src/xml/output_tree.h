// Writes objects into a document node by node: each export makes a child of the current node
// (the document's root at the top) and lets the object fill it.
#pragma once

#include "containers/smart_pointer.h"
#include "xml/tree_base.h"

namespace xml {

class document;
class node;

class output_tree : public tree_base {
public:
  explicit output_tree(quelm::application* app = nullptr, tree_schema* schema = nullptr);
  ~output_tree() override;

  virtual node* export_var(const char* name, var& value);
  // Throws the C text "Cannot output to a NULL document" at the top without a document.
  virtual node* export_node(const char* name, exportable& e);
  virtual node* export_unnamed(exportable& e);
  virtual void set_current_name(const string& name);

  // One value of that name under the current node.
  void write_value(const char* name, var value);
  void set_current_value(const string& value);
  void set_current_attribute(const char* name, int64 value);
  void set_current_attribute(const char* name, const string& value);

  node* get_current() const { return m_current.get(); }

  document* m_document = nullptr;

protected:
  smart_pointer<node> m_current;
};

}  // namespace xml
