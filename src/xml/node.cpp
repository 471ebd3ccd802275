// Names, values, attributes and children of XML nodes, and their storage.
#include "xml/node.h"

#include "xml/department.h"
#include "xml/document.h"
#include "xml/edit.h"
#include "xml/node_pool.h"
#include "xml/output_options.h"

namespace xml {

namespace {

// Adding 7 and clearing the low three bits rounds up to a multiple of 8: 121 would become 128,
// while 128 stays 128. operator new passes this as both size and block size, since the pool
// answers null when the two differ.
constexpr std::size_t pooled_size = (sizeof(node) + 7) & ~std::size_t{7};

// operator new and operator delete both ask this, and they must get the same answer for a block:
// release finds the slab header by masking the address, which works only for blocks that came from
// a slab.
bool pooled(std::size_t size) { return node_pool::enabled() && size == sizeof(node); }

// The current edit of the node's document, or null.
edit* current_edit(const node& n) {
  // A node without a document has nowhere to record, so changes to a free node leave no trace in
  // an edit.
  document* d = n.get_document();
  return d != nullptr ? d->m_current_edit : nullptr;
}

}  // namespace

void* node::operator new(std::size_t size) {
  if (pooled(size)) return node_pool::allocate(pooled_size, pooled_size);
  return object::operator new(size);
}

// The destructor is virtual, so size is that of the object's real class even when it is deleted
// through a base pointer.
void node::operator delete(void* block, std::size_t size) noexcept {
  if (pooled(size)) node_pool::release(block);
  else object::operator delete(block);
}

node::node() : object() { m_attributes.set_owner(this); }

node::node(quelm::application* app) : object(app) { m_attributes.set_owner(this); }

node::node(node* parent) : object(parent != nullptr ? parent->get_app() : nullptr) {
  m_attributes.set_owner(this);
  // The member's default kind is document, so a child has to be marked as an element here.
  m_kind = node_kind::element;
  m_parent = parent;
  m_document = parent != nullptr ? parent->m_document : nullptr;
}

node::node(const node& source) : object(source.get_app()), ::file::serializable() {
  m_attributes.set_owner(this);
  // assign does not carry the kind over, so it is taken here; parent and document stay null.
  m_kind = source.m_kind;
  assign(&source);
}

node::~node() = default;

void node::set_name(const string& name) {
  m_name = name;
  // Recorded after the assignment, so the edit finds the new name in the node.
  if (edit* e = current_edit(*this)) e->record_name(this);
}

void node::set_value(const string& value) {
  m_value = value;
  if (edit* e = current_edit(*this)) e->record_value(this);
}

void node::get_name(string& out) const { out = m_name; }

void node::get_value(string& out) const { out = m_value.copy(); }

int node::find_child_with_attributes(const char* name, const property_set& set, int start) const {
  if (start < 0) start = 0;
  for (int i = start; i < m_children.get_size(); ++i) {
    const node* child = m_children[i];
    if (child->m_name == name && child->attributes_contain(set)) return i;
  }
  return -1;
}

int node::find_child_index(const char* name, int start) const {
  // A negative start means the beginning; a start past the last child skips the loop and gives -1.
  if (start < 0) start = 0;
  if (name == nullptr) name = "";
  for (int i = start; i < m_children.get_size(); ++i)
    if (m_children[i]->m_name == name) return i;
  return -1;
}

// Compares handles, not contents; a child listed twice answers with its first slot.
int node::get_child_index(const node* child) const { return m_children.find_first(child); }

bool node::attributes_contain(const property_set& set) const { return m_attributes.contains(set); }

node* node::next_sibling() {
  if (m_parent == nullptr) return nullptr;
  // The position is searched anew on each call, so stepping through a long child list this way
  // costs quadratic time; child_at or children() avoids that.
  const int i = m_parent->get_child_index(this);
  // Reached when the parent pointer is set but the parent's list lacks this node, as after
  // node(parent) without an add, or after remove_child, which leaves the pointer in place.
  if (i < 0) throw "strange: this is not child of this->parent";
  return m_parent->child_at(i + 1);
}

node* node::first_child() { return child_at(0); }

bool node::get_attribute(const char* name, bool& out) const {
  var v;
  if (name == nullptr || !m_attributes.value_of(id(name), v)) return false;
  out = v.get_bool();
  return true;
}

bool node::get_attribute(const char* name, int32& out) const {
  var v;
  if (name == nullptr || !m_attributes.value_of(id(name), v)) return false;
  out = v.int32();
  return true;
}

bool node::get_attribute(const char* name, string& out) const {
  return name != nullptr && m_attributes.text_of(id(name), out);
}

int node::get_children_count(const char* name) const {
  if (name == nullptr) name = "";
  int count = 0;
  for (const node* child : m_children)
    if (child->m_name == name) ++count;
  return count;
}

var node::attribute(const char* name) { return m_attributes.add(id(name)).get_value(); }

property* node::find_attribute(const char* name) { return m_attributes.find(name); }

const property* node::find_attribute(const char* name) const { return m_attributes.find(name); }

property& node::set_attribute(const char* name, const var& value) {
  property& p = m_attributes.add(id(name));
  p.m_element2 = value;
  // This kind is the only difference from set_attribute_value, which does the same work but
  // records a value change.
  if (edit* e = current_edit(*this)) e->record_attribute(this, p, edit_item::kind_set_attribute);
  return p;
}

property& node::set_attribute_value(const char* name, const var& value) {
  property& p = m_attributes.add(id(name));
  p.m_element2 = value;
  if (edit* e = current_edit(*this)) e->record_attribute(this, p, edit_item::kind_attribute_value);
  return p;
}

property& node::set_attribute_from(const property& p) {
  // The value is passed on as text whatever type it had, so a number 5 arrives as the string "5".
  // No edit is recorded here.
  const string text = p.get_string();
  property& own = m_attributes.add(p.m_element1);
  own.m_element2 = text;
  return own;
}

bool node::remove_attribute(const char* name) { return m_attributes.remove(name); }

property& node::attribute_at(int count) { return m_attributes.at_position(count); }

void node::clear() {
  m_children.remove_all();
  m_attributes.remove_all();
}

// The list takes a reference of its own. A former parent's list is not touched.
node* node::add_child(node* child) {
  if (child == nullptr) return nullptr;
  child->m_parent = this;
  child->m_document = m_document;
  m_children.add(child);
  return child;
}

node* node::add_child(const char* name) {
  // This handle keeps the new node alive until the list holds its own reference; afterwards the
  // returned pointer is borrowed from the list.
  smart_pointer<node> child(adopt_new(new node(this)));
  if (name != nullptr) child->m_name = name;
  m_children.add(child);
  return child;
}

node* node::remove_child(node* child) {
  const int i = m_children.find_first(child);
  if (i < 0) return nullptr;
  // Drops the list's reference, so the returned pointer is usable only while the caller holds
  // another one.
  m_children.remove_at(i);
  return child;
}

void node::copy_from(const node* source) {
  if (source == nullptr || source == this) return;
  // Everything is copied before this node changes, so a source that holds this node (or is
  // held by it) is read as it stood.
  const string name = source->m_name;
  const text_slot value = source->m_value;
  const node_kind kind = source->m_kind;
  const attr_array attributes(source->m_attributes);
  node_list copies;
  for (const node* from : source->m_children) {
    // The copy gets this node as parent at once, so the recursive call skips the branch for free
    // nodes and keeps that parent.
    smart_pointer<node> copy(adopt_new(new node(this)));
    copy->copy_from(from);
    copies.add(copy);
  }
  clear();
  if (m_parent == nullptr) {
    m_parent = source->m_parent;
    m_document = source->m_document;
    // The copies were built with this node's earlier document, so a free node that has just taken
    // the source's must hand it down to their whole subtrees.
    for (node* copy : copies) copy->set_document_deep(m_document);
  }
  m_name = name;
  m_value = value;
  m_kind = kind;
  m_attributes = attributes;
  m_children = std::move(copies);
}

// The copy is appended only once it is complete, so a node may be its own source: with two
// children it ends up with three, the last holding copies of the first two.
node* node::add_copy(const node* source) {
  if (source == nullptr) return nullptr;
  smart_pointer<node> copy(adopt_new(new node(this)));
  copy->copy_from(source);
  copy->m_parent = this;
  copy->set_document_deep(m_document);
  m_children.add(copy);
  return copy;
}

void node::assign(const node* source) {
  if (source == nullptr || source == this) return;
  m_name = source->m_name;
  m_value = source->m_value;
  m_attributes = source->m_attributes;
  // Only references are copied, so the shared children still name their earlier parent, and
  // next_sibling on them walks that parent's list.
  m_children = source->m_children;
}

node* node::find_child(const char* name, int start) const {
  const int i = find_child_index(name, start);
  return i < 0 ? nullptr : m_children[i];
}

// For children a, b, a and index 0, looking for "a" gives child 0 and index 1, then child 2 and
// index 3, then null with index still 3.
node* node::find_next_child(const char* name, int& index) const {
  const int i = find_child_index(name, index);
  if (i < 0) return nullptr;
  index = i + 1;
  return m_children[i];
}

node* node::child_at(int position) const {
  // The list's own operator[] is unchecked. first_child on a leaf and next_sibling on a last child
  // get their null from this test.
  if (position < 0 || position >= m_children.get_size()) return nullptr;
  return m_children[position];
}

bool node::has_child(const node* child) const { return m_children.contains(child); }

node* node::get_child_with_attributes(const char* name, const string_array<>& names,
                                      const string_array<>& values) const {
  if (name == nullptr) name = "";
  for (node* child : m_children) {
    if (child->m_name != name) continue;
    bool passes = true;
    for (int i = 0; passes && i < names.get_size(); ++i) {
      string text;
      // A missing value pairs with the empty text.
      const char* wanted = i < values.get_size() ? values.element_at(i).c_str() : "";
      // The attribute must exist even when the wanted text is empty. Names "id", "lang" with the
      // single value "7" need id equal to 7 and a lang that is present but empty.
      passes = child->get_attribute(names.element_at(i).c_str(), text) && text.compare_ci(wanted) == 0;
    }
    if (passes) return child;
  }
  return nullptr;
}

// Shared children have one document pointer, so the change shows for each holder of them.
void node::set_document_deep(document* d) {
  m_document = d;
  for (node* child : m_children) child->set_document_deep(d);
}

string node::get_text(output_options* options) const {
  // The given options govern this node's own value only; the children are called with null and
  // look up the department's.
  const output_options* o = options != nullptr ? options : get_department(get_app()).get_output_options();
  switch (m_kind) {
    case node_kind::cdata:
      // Returned as it stands, without escaping, whatever the options say.
      return m_value.copy();
    case node_kind::document: {
      string text;
      for (const node* child : m_children) text += child->get_text(nullptr);
      return text;
    }
    case node_kind::element:
    case node_kind::reserved: {
      string text;
      // Child texts come before the own value: children "a" and "b" under an element with value
      // "x" give "abx".
      for (const node* child : m_children) text += child->get_text(nullptr);
      if (o != nullptr && o->escape_values && o->entities != nullptr) text += o->entities->escape(m_value.copy());
      else text.append(m_value.c_str(), m_value.get_length());
      return text;
    }
    // Comments and processing instructions add nothing to the text of the nodes above them.
    default:
      return string();
  }
}

}  // namespace xml
