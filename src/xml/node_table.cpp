// A two-dimensional table of texts stored in the element "row_column_v2".
#include "containers/container_errors.h"
#include "xml/node.h"

namespace xml {

bool node::export_table(const string_table& table) {
  set_name(string("row_column_v2"));
  const int columns = table.get_size();
  if (columns <= 0) {
    set_value(string());
    set_attribute_value("column_count", var(0));
    m_children.remove_all();
    return true;
  }
  set_attribute_value("column_count", var(columns));
  for (int c = 0; c < columns; ++c) {
    const string_array<>& column = table.element_at(c);
    node* ozk = add_child("ozk");
    ozk->set_attribute_value("row_count", var(column.get_size()));
    for (int r = 0; r < column.get_size(); ++r) ozk->add_child("c")->set_attribute_value("v", var(column.element_at(r)));
  }
  return true;
}

bool node::import_table(string_table& table) const {
  if (m_name != "row_column_v2") return false;
  int32 columns = 0;
  get_attribute("column_count", columns);
  if (columns < 1 || m_children.get_size() == 0) {
    table.remove_all();
    return true;
  }
  // Every column element is found before the table grows: a count the children cannot back
  // never sizes the table.
  node_list column_nodes;
  for (int c = 0, from = 0; c < columns; ++c) {
    const int i = find_child_index("ozk", from);
    if (i < 0) container_error::index_out_of_bounds(get_app());
    column_nodes.add(m_children[i]);
    from = i + 1;
  }
  table.set_size(columns);
  for (int c = 0; c < columns; ++c) {
    const node* ozk = column_nodes[c];
    int32 rows = 0;
    ozk->get_attribute("row_count", rows);
    string_array<>& column = table.element_at(c);
    column.remove_all();
    // A row count beyond the cells present reads only the cells present.
    const int present = ozk->get_children_count();
    const int n = rows < 0 ? 0 : (rows < present ? rows : present);
    column.set_size(n);
    for (int r = 0; r < n; ++r) {
      string text;
      if (const node* cell = ozk->child_at(r)) cell->get_attribute("v", text);
      column.element_at(r) = text;
    }
  }
  return true;
}

}  // namespace xml
