// What the XML output and input trees share: the var exchange of their typed operations and an
// optional schema of names by index.
#pragma once

#include "containers/string_array.h"
#include "xml/var_exchange.h"

namespace xml {

class tree_schema : virtual public object {
public:
  explicit tree_schema(quelm::application* app = nullptr) : object(app) {}
  // The array grows to index + 1 when needed.
  void set_name(int index, const string& name);
  // index_out_of_bounds outside the names.
  string get_name(int index) const;

  string_array<> m_names;
};

class tree_base : virtual public object {
public:
  explicit tree_base(quelm::application* app = nullptr, tree_schema* schema = nullptr)
      : object(app), m_var_exchange(app), m_schema(schema) {}

  void set_schema(tree_schema* schema) { m_schema = schema; }
  tree_schema* get_schema() const { return m_schema; }
  string schema_name(int index) const;

protected:
  var_exchange m_var_exchange;
  tree_schema* m_schema;
};

}  // namespace xml
