// The output and input trees, the schema of names and the var and property-set exchanges.
#include "containers/container_errors.h"
#include "values/property_set.h"
#include "xml/attr_array.h"
#include "xml/document.h"
#include "xml/input_tree.h"
#include "xml/node.h"
#include "xml/output_tree.h"

namespace xml {

namespace {

// The name a property is exchanged under: its text, or none for a key that is not a text.
const char* exchange_name(const property& p) {
  // The fallback to "" keeps both directions of property_set_exchange working on such a key: the
  // name passed to export_node or import_node is never null.
  const char* text = p.m_element1.c_str();
  return text != nullptr ? text : "";
}

// Restores the tree's current node however the nested exchange ends.
class current_guard {
public:
  // The reference is the tree's own pointer, which the destructor writes back; the smart pointer
  // copy keeps hold of the parent node while the nested exchange moves the tree elsewhere.
  explicit current_guard(smart_pointer<node>& current) : m_current(current), m_saved(current) {}
  ~current_guard() { m_current = m_saved; }
  current_guard(const current_guard&) = delete;
  current_guard& operator=(const current_guard&) = delete;

private:
  smart_pointer<node>& m_current;
  smart_pointer<node> m_saved;
};

}  // namespace

// ---- schema ---------------------------------------------------------------------------------

void tree_schema::set_name(int index, const string& name) {
  // Only a negative index is refused here; one past the end goes on to set_at_grow, which makes
  // room for it.
  if (index < 0) container_error::index_out_of_bounds(get_app());
  m_names.set_at_grow(index, name);
}

string tree_schema::get_name(int index) const { return m_names.element_at(index); }

// Without a schema the name is simply empty, while with one a bad index is an error raised by
// get_name.
string tree_base::schema_name(int index) const {
  return m_schema != nullptr ? m_schema->get_name(index) : string();
}

// ---- output ---------------------------------------------------------------------------------

output_tree::output_tree(quelm::application* app, tree_schema* schema) : object(app), tree_base(app, schema) {}

output_tree::~output_tree() = default;

// The tree has a single var exchange, aimed anew at each call, so the var must live until
// export_node has returned.
node* output_tree::export_var(const char* name, var& value) {
  m_var_exchange.m_var = &value;
  return export_node(name, m_var_exchange);
}

// With a current node the export becomes a new child of it; without one it fills the document's
// root, which then stays current. So on a fresh tree export_node("a", x) names the root "a", and a
// following export_node("b", y) adds "b" beneath it.
node* output_tree::export_node(const char* name, exportable& e) {
  if (m_current) {
    smart_pointer<node> child(m_current->add_child(name));
    {
      // The inner block ends before the return, so the parent is current again by then, also when
      // export_to throws.
      current_guard restore(m_current);
      m_current = child;
      e.export_to(*this);
    }
    return child;
  }
  // What is thrown is a plain character pointer, so only a handler for const char* or a catch-all
  // receives it.
  if (m_document == nullptr) throw "Cannot output to a NULL document";
  m_current = m_document->get_root();
  m_current->set_name(string(name));
  e.export_to(*this);
  return m_document->get_root();
}

node* output_tree::export_unnamed(exportable& e) { return export_node("", e); }

void output_tree::set_current_name(const string& name) {
  if (m_current) m_current->set_name(name);
}

// The parameter is a copy, which gives export_var the modifiable var it needs and leaves the
// caller's value out of the exchange.
void output_tree::write_value(const char* name, var value) { export_var(name, value); }

void output_tree::set_current_value(const string& value) {
  if (m_current) m_current->set_value(value);
}

void output_tree::set_current_attribute(const char* name, int64 value) {
  if (m_current) m_current->set_attribute_value(name, var(value));
}

void output_tree::set_current_attribute(const char* name, const string& value) {
  if (m_current) m_current->set_attribute_value(name, var(value));
}

// ---- input ----------------------------------------------------------------------------------

input_tree::input_tree(quelm::application* app, tree_schema* schema) : object(app), tree_base(app, schema) {}

input_tree::~input_tree() = default;

node* input_tree::import_var(const char* name, var& value) {
  m_var_exchange.m_var = &value;
  return import_node(name, m_var_exchange);
}

// Below a current node the attributes help to choose the child; at the root there is nothing to
// choose from, so a mismatch gives null without reading anything.
node* input_tree::import_with_attributes(const char* name, const property_set& set, importable& i) {
  if (m_current) {
    const int index = m_current->find_child_with_attributes(name, set, 0);
    smart_pointer<node> child(m_current->child_at(index));
    {
      current_guard restore(m_current);
      m_current = child;
      i.import_from(*this);
    }
    return child;
  }
  node* root = m_document != nullptr ? m_document->get_root() : nullptr;
  if (root == nullptr || root->name() != name) {
    m_current = nullptr;
    throw "Node not found";
  }
  // The root becomes current before its attributes are compared, so after a mismatch the next
  // import looks among its children.
  m_current = root;
  if (!root->attributes_contain(set)) return nullptr;
  i.import_from(*this);
  return root;
}

// The root's name must equal the wanted one, since it is the only candidate. Once it has matched
// it stays current, and later imports search its children.
node* input_tree::import_node(const char* name, importable& i) {
  if (m_current) {
    smart_pointer<node> child(m_current->find_child(name, 0));
    {
      current_guard restore(m_current);
      // A null child is made current all the same: var_exchange then finds no current node and
      // leaves its var as it was, so a missing element keeps the old value.
      m_current = child;
      i.import_from(*this);
    }
    return child;
  }
  node* root = m_document != nullptr ? m_document->get_root() : nullptr;
  if (root == nullptr || root->name() != name) {
    m_current = nullptr;
    throw "Node not found";
  }
  m_current = root;
  i.import_from(*this);
  return root;
}

bool input_tree::get_attribute_int(const char* name, int32& value) {
  return m_current && m_current->get_attribute(name, value);
}

bool input_tree::get_attribute_string(const char* name, string& value) {
  return m_current && m_current->get_attribute(name, value);
}

void input_tree::get_current_value(string& value) {
  if (m_current) m_current->get_value(value);
}

void input_tree::read_value(const char* name, var& value) { import_var(name, value); }

// ---- exchanges ------------------------------------------------------------------------------

void var_exchange::export_to(output_tree& tree) {
  node* current = tree.get_current();
  if (m_var == nullptr || current == nullptr) return;
  current->set_attribute("type", var(static_cast<int32>(m_var->get_type())));
  current->set_value(m_var->get_string());
}

// The "type" attribute is not consulted.
void var_exchange::import_from(input_tree& tree) {
  node* current = tree.get_current();
  if (m_var == nullptr || current == nullptr) return;
  *m_var = current->value();
}

void property_set_exchange::export_to(output_tree& tree) {
  if (m_set == nullptr) return;
  for_each_oldest_first(*m_set, [&](property& p) {
    var value = p.get_value();
    // Each property gets an exchange of its own, so the one the tree holds for export_var keeps
    // its target.
    var_exchange e(get_app());
    e.m_var = &value;
    tree.export_node(exchange_name(p), e);
  });
}

void property_set_exchange::import_from(input_tree& tree) {
  if (m_set == nullptr) return;
  for_each_oldest_first(*m_set, [&](property& p) {
    var_exchange e(get_app());
    // This points at the value inside the set, so the import overwrites the property in place; a
    // property whose child is not found keeps its value.
    e.m_var = &p.get_value();
    tree.import_node(exchange_name(p), e);
  });
}

}  // namespace xml
