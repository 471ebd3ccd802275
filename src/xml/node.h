// One node of an XML tree: an element, a processing instruction, a comment, a CDATA section or
// the top level of a document, with its name, value, attributes and children.
#pragma once

#include <cstddef>

#include "containers/numeric_array.h"
#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "streams/serializable.h"
#include "text/string.h"
#include "xml/attr_array.h"
#include "xml/node_kind.h"
#include "xml/node_list.h"
#include "xml/text_slot.h"

namespace xml {

class document;
class output_options;
class parse_options;
class parser;

// A table of text cells stored column by column.
using string_table = array<string_array<>>;

// In a stream a node is one string: its XML text.
class node : virtual public object, virtual public ::file::serializable {
public:
  // A free node: of kind document, without parent or document, until its maker sets a kind.
  node();
  explicit node(quelm::application* app);
  // An element child of the parent (not yet listed by it), in the parent's document.
  explicit node(node* parent);
  // A free node of the source's application that takes the source's name, value and
  // attributes and shares its children (as assign does).
  node(const node& source);
  node& operator=(const node&) = delete;
  ~node() override;

  // Nodes of this class come from the node slabs (other sizes, derived classes with fields of
  // their own, from the framework heap).
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  // Renames and value changes are recorded in the document's current edit, when it has one.
  virtual void set_name(const string& name);
  virtual void set_value(const string& value);
  virtual void get_name(string& out) const;
  virtual void get_value(string& out) const;
  // The first child at or after start with that name whose attributes hold every property of
  // the set with an equal text; -1 when none.
  virtual int find_child_with_attributes(const char* name, const property_set& set, int start = 0) const;
  // The first child at or after start with that name; -1 when none.
  virtual int find_child_index(const char* name, int start = 0) const;
  virtual int get_child_index(const node* child) const;
  virtual bool attributes_contain(const property_set& set) const;
  // Null without a parent and for the last child. Throws a C text when the parent does not
  // list this node.
  virtual node* next_sibling();
  virtual node* first_child();
  // False (out untouched) when the attribute is missing or unset.
  virtual bool get_attribute(const char* name, bool& out) const;
  virtual bool get_attribute(const char* name, int32& out) const;
  virtual bool get_attribute(const char* name, string& out) const;

  const string& name() const { return m_name; }
  const string& value() const { return m_value.str(); }
  // The value as the node keeps it, for readers that need no string of it.
  const text_slot& value_slot() const { return m_value; }
  node_kind kind() const { return m_kind; }
  void set_kind(node_kind kind) { m_kind = kind; }
  node* parent() const { return m_parent; }
  document* get_document() const { return m_document; }
  int get_children_count() const { return m_children.get_size(); }
  // How many children carry that name (byte comparison).
  int get_children_count(const char* name) const;
  const node_list& children() const { return m_children; }
  attr_array& attributes() { return m_attributes; }
  const attr_array& attributes() const { return m_attributes; }

  // A copy of the attribute's value; a missing attribute is added first with an unset value.
  var attribute(const char* name);
  property* find_attribute(const char* name);
  const property* find_attribute(const char* name) const;
  // Sets or adds the attribute; recorded in the document's current edit (as a set).
  property& set_attribute(const char* name, const var& value);
  // Adds the attribute when missing, then assigns the value; recorded as a value change.
  property& set_attribute_value(const char* name, const var& value);
  // The attribute named like the property gets the property's text.
  property& set_attribute_from(const property& p);
  bool remove_attribute(const char* name);
  // 0 and 1 give the first attribute, each further unit one more.
  property& attribute_at(int count);

  // Releases every child and removes every attribute; name and value stay.
  void clear();
  // Makes this node the child's parent and gives it this node's document; appended.
  node* add_child(node* child);
  // A new element child with that name (null: an empty one) and an empty value, appended.
  node* add_child(const char* name);
  node* remove_child(node* child);
  // A deep copy of the source (name, value, kind, attributes, children). A node listed in a
  // tree keeps its own parent and document; a free node takes the source's.
  void copy_from(const node* source);
  // A deep copy of the source appended as a child.
  node* add_copy(const node* source);
  // Name, value and attributes copied; the children are shared with the source.
  void assign(const node* source);
  node* find_child(const char* name, int start = 0) const;
  // The first child with that name at or after index; index moves past it, so a loop visits
  // every such child.
  node* find_next_child(const char* name, int& index) const;
  node* child_at(int position) const;
  bool has_child(const node* child) const;
  // The first child with that name whose attributes of the given names hold the paired
  // values (letter case of the values aside); with no names, the first child of that name.
  node* get_child_with_attributes(const char* name, const string_array<>& names, const string_array<>& values) const;

  // ---- queries and paths ----
  smart_pointer_array<node> children_named(const char* name) const;
  // Value, text or attribute text of the first child with that name; "" when there is none.
  string child_value(const char* name) const;
  string child_text(const char* name) const;
  string child_attribute_string(const char* name, const char* attribute_name) const;
  property* child_attribute(const char* name, const char* attribute_name) const;
  node* find_child_by_attribute(const char* name, const char* attribute_name, const char* text) const;
  // Some listed attribute exists and equals the text at the same position.
  node* find_child_by_attributes(const char* name, const string_array<>& attribute_names,
                                 const string_array<>& texts) const;
  node* find_child_by_attribute_value(const char* name, const char* attribute_name, const var& value,
                                      int start = 0) const;
  // The direct children first, then each child's subtree with one level less (depth 0 children
  // only, negative unlimited).
  node* find_descendant(const char* name, int depth = -1) const;
  // The n-th match (from 0) in document order (depth 0 or 1 children only, negative unlimited).
  node* find_nth_descendant(const char* name, int n, int depth = -1) const;
  // A null or empty name counts every node (depth 1 children only, 0 or negative unlimited).
  int count_descendants(const char* name, int depth = -1) const;
  int collect_attribute_values(string_array<>& out, const char* name, const char* attribute_name,
                               int depth = -1) const;
  // Removes matching children carrying the attribute after skipping skip of them, at most
  // limit; how many were removed.
  int remove_children(const char* name, const char* attribute_name, int skip, int limit, int depth = -1);
  int index_in_parent() const;
  numeric_array<int> index_path_to(const node* descendant) const;
  numeric_array<int> index_path() const;
  string name_path_to(const node* descendant) const;
  // Reads through attribute, so a node on the way without the attribute gains it unset.
  string attribute_path_to(node* descendant, const char* attribute_name) const;
  string name_path() const;
  node* node_at_index_path(const numeric_array<int>& path) const;
  // Steps joined by "/" (empty steps look for a child with an empty name); "" is this node.
  node* node_at_path(const char* path) const;
  node* node_at_attribute_path(const char* path, const char* element_name, const char* attribute_name) const;

  // The texts of the children followed by the own value (escaped when the options say so).
  string get_text(output_options* options = nullptr) const;
  // The XML text of the node and its subtree; null options are the department's.
  string get_xml(output_options* options = nullptr) const;

  // Parses the text into this node; null options are the department's. The form with an end
  // answers the position after the node in the text it parsed (for a node of a document that
  // is the document's working copy), or null on failure.
  const char* load(const char* text, const char* end, parse_options* options);
  bool load(const char* text, parse_options* options = nullptr);

  // A table as the element "row_column_v2": attribute "column_count", then one "ozk" child per
  // column with attribute "row_count" and one "c" child per cell holding the text in "v".
  bool export_table(const string_table& table);
  bool import_table(string_table& table) const;

  // The XML text with the department's options, as one string.
  void write(::file::ostream& stream) const override;
  // Clears the node, reads one string and loads it (nothing when the read fails).
  void read(::file::istream& stream) override;

protected:
  friend class parser;
  friend class document;
  void set_document_deep(document* d);

  string m_name;
  text_slot m_value;
  node* m_parent = nullptr;
  node_list m_children;
  attr_array m_attributes;
  node_kind m_kind = node_kind::document;
  document* m_document = nullptr;
};

}  // namespace xml
