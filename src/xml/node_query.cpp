// Node queries: children by name and attribute, searches over a limited depth, removal and
// collection by pattern, and index, name and attribute paths.
#include "xml/document.h"
#include "xml/node.h"

namespace xml {

namespace {

// A null name is compared as the empty string: it matches nodes without a name, not every node.
bool named(const node& n, const char* name) { return n.name() == (name != nullptr ? name : ""); }

// The depth for the subtrees below a child, when the children-only depths 0 and 1 stop there
// and a negative depth goes on for ever; false when nothing is searched below.
bool deeper(int depth, int& below) {
  // A depth of 3 hands 2 to the children and they hand 1 to theirs, where the descent stops: three
  // levels in all. A negative depth is passed on unchanged, so it never runs out.
  if (depth == 0 || depth == 1) return false;
  below = depth < 0 ? depth : depth - 1;
  return true;
}

// Whether the node has the attribute (unset counts), with its text ("" when unset); packed
// attributes stay packed.
bool read_attribute(const node& n, const char* attribute_name, string& text) {
  // Tested before the id is built, so a null name counts as an attribute the node does not have.
  if (attribute_name == nullptr) return false;
  const id key(attribute_name);
  if (!n.attributes().has(key)) return false;
  // An attribute that is present but unset leaves text empty and still answers true; that is how
  // callers tell it from a missing one.
  if (!n.attributes().text_of(key, text)) text = string();
  return true;
}

// Drops the answer of read_attribute, so a missing attribute and an empty one both come out as "".
string attribute_text(const node& n, const char* attribute_name) {
  string text;
  read_attribute(n, attribute_name, text);
  return text;
}

// Splits at "/", keeping empty steps.
string_array<> steps_of(const char* path) {
  // "a//b" gives "a", "" and "b"; "a/" gives "a" and ""; a null or empty path gives one empty
  // step, which is why the path lookups below handle that case before they call this.
  string_array<> steps;
  const char* p = path != nullptr ? path : "";
  for (;;) {
    const char* stop = p;
    while (*stop != '\0' && *stop != '/') ++stop;
    steps.add(string(p, static_cast<strsize>(stop - p)));
    if (*stop == '\0') break;
    p = stop + 1;
  }
  return steps;
}

}  // namespace

smart_pointer_array<node> node::children_named(const char* name) const {
  smart_pointer_array<node> out;
  for (node* child : m_children)
    if (named(*child, name)) out.add(child);
  return out;
}

// A missing child and a child without a value both give "", so the result does not show whether
// the child exists.
string node::child_value(const char* name) const {
  const node* child = find_child(name);
  return child != nullptr ? child->m_value.copy() : string();
}

string node::child_text(const char* name) const {
  const node* child = find_child(name);
  return child != nullptr ? child->get_text() : string();
}

string node::child_attribute_string(const char* name, const char* attribute_name) const {
  const node* child = find_child(name);
  return child != nullptr ? attribute_text(*child, attribute_name) : string();
}

property* node::child_attribute(const char* name, const char* attribute_name) const {
  node* child = find_child(name);
  return child != nullptr ? child->find_attribute(attribute_name) : nullptr;
}

// Returns the first match in child order. A null text is compared as "", which an unset attribute
// matches too; a child that lacks the attribute is passed over.
node* node::find_child_by_attribute(const char* name, const char* attribute_name, const char* text) const {
  for (node* child : m_children) {
    if (!named(*child, name)) continue;
    string own;
    if (read_attribute(*child, attribute_name, own) && own == (text != nullptr ? text : "")) return child;
  }
  return nullptr;
}

// One agreeing pair is enough: the child is returned at the first name whose text matches. When
// the arrays differ in length, the surplus entries of the longer one are ignored.
node* node::find_child_by_attributes(const char* name, const string_array<>& attribute_names,
                                     const string_array<>& texts) const {
  for (node* child : m_children) {
    if (!named(*child, name)) continue;
    for (int i = 0; i < attribute_names.get_size() && i < texts.get_size(); ++i) {
      string own;
      if (read_attribute(*child, attribute_names.element_at(i).c_str(), own) && own == texts.element_at(i)) return child;
    }
  }
  return nullptr;
}

// Compares values through var::compare instead of as text. start is an index among all children,
// whatever their names, and a negative one begins at the first child.
node* node::find_child_by_attribute_value(const char* name, const char* attribute_name, const var& value,
                                          int start) const {
  for (int i = start < 0 ? 0 : start; i < m_children.get_size(); ++i) {
    node* child = m_children[i];
    if (!named(*child, name)) continue;
    if (attribute_name == nullptr) continue;
    const id key(attribute_name);
    if (!child->attributes().has(key)) continue;
    var own;
    child->attributes().value_of(key, own);
    if (own.compare(value) == 0) return child;
  }
  return nullptr;
}

// Direct children are tried before any subtree, so a child wins over a deeper match under an
// earlier sibling. Depth counts differently from deeper(): 0 is the children alone, and 1 adds the
// grandchildren.
node* node::find_descendant(const char* name, int depth) const {
  if (node* found = find_child(name)) return found;
  if (depth == 0) return nullptr;
  const int below = depth < 0 ? depth : depth - 1;
  for (const node* child : m_children)
    if (node* found = child->find_descendant(name, below)) return found;
  return nullptr;
}

namespace {

// Walks in document order, a node before its subtree. left is shared by the whole recursion and
// counts down at each match: with left at 2, two matches are passed and the third is returned.
node* nth_descendant(const node& n, const char* name, int& left, int depth) {
  for (node* child : n.children()) {
    if (named(*child, name)) {
      if (left == 0) return child;
      --left;
    }
    int below = 0;
    if (deeper(depth, below))
      if (node* found = nth_descendant(*child, name, left, below)) return found;
  }
  return nullptr;
}

// Unlike the other walks here, a null or empty name counts every node. Depth 2 counts children and
// grandchildren, while 0 has no bound, where deeper() would stop at the children.
int count_below(const node& n, const char* name, int depth) {
  const bool every = name == nullptr || *name == '\0';
  int count = 0;
  for (const node* child : n.children()) {
    if (every || named(*child, name)) ++count;
    // Depth 1 is the children alone; 0 and below have no bound.
    if (depth != 1) count += count_below(*child, name, depth <= 0 ? depth : depth - 1);
  }
  return count;
}

// Appends to out without clearing it; the result is the number of texts this call added. An unset
// attribute adds an empty text and is counted.
int collect_below(const node& n, string_array<>& out, const char* name, const char* attribute_name, int depth) {
  int count = 0;
  for (const node* child : n.children()) {
    if (named(*child, name)) {
      string text;
      if (read_attribute(*child, attribute_name, text)) {
        out.add(text);
        ++count;
      }
    }
    int below = 0;
    if (deeper(depth, below)) count += collect_below(*child, out, name, attribute_name, below);
  }
  return count;
}

// skip and limit run on through the walk; the subtrees share them with the siblings after.
int remove_below(node& n, const char* name, const char* attribute_name, int& skip, int& limit, int depth) {
  int removed = 0;
  // i moves on only when the child stays: after a removal the next sibling has slid into the same
  // index, and stepping would miss it.
  for (int i = 0; i < n.get_children_count();) {
    node* child = n.child_at(i);
    if (named(*child, name) && attribute_name != nullptr && child->attributes().has(id(attribute_name))) {
      if (skip > 0) {
        --skip;
      } else if (limit > 0) {
        --limit;
        // The subtree goes with the node, so matches inside it are neither looked at nor charged
        // to the limit. child must not be used after this.
        n.remove_child(child);
        ++removed;
        continue;
      } else {
        // Ends this level alone. The levels above carry on, but limit is shared and spent, so they
        // remove nothing more.
        break;
      }
    }
    int below = 0;
    if (deeper(depth, below)) {
      removed += remove_below(*child, name, attribute_name, skip, limit, below);
      skip = 0;
    }
    ++i;
  }
  return removed;
}

}  // namespace

// n counts from zero: 0 is the first match. The countdown runs on a local copy.
node* node::find_nth_descendant(const char* name, int n, int depth) const {
  if (n < 0) return nullptr;
  int left = n;
  return nth_descendant(*this, name, left, depth);
}

int node::count_descendants(const char* name, int depth) const { return count_below(*this, name, depth); }

int node::collect_attribute_values(string_array<>& out, const char* name, const char* attribute_name,
                                   int depth) const {
  return collect_below(*this, out, name, attribute_name, depth);
}

int node::remove_children(const char* name, const char* attribute_name, int skip, int limit, int depth) {
  return remove_below(*this, name, attribute_name, skip, limit, depth);
}

// A node without a parent answers -1, which cannot be mistaken for a position.
int node::index_in_parent() const { return m_parent != nullptr ? m_parent->get_child_index(this) : -1; }

// Climbs from the descendant and inserts at the front, so the indexes read from the top down. The
// node itself gives an empty path. If descendant is not below this node, the climb passes the
// root, whose -1 then heads the path.
numeric_array<int> node::index_path_to(const node* descendant) const {
  numeric_array<int> path;
  for (const node* n = descendant; n != nullptr && n != this; n = n->m_parent) path.insert_at(0, n->index_in_parent());
  return path;
}

// Without a document the second call compares the node with itself and gives an empty path.
numeric_array<int> node::index_path() const {
  const document* d = get_document();
  return d != nullptr ? static_cast<const node*>(d)->index_path_to(this) : index_path_to(this);
}

// This node's own name is left out: from a, the node c in a/b/c has the path "b/c". The result is
// "" both for the node itself and for a node that is not below it.
string node::name_path_to(const node* descendant) const {
  string path;
  for (const node* n = descendant; n != nullptr; n = n->m_parent) {
    if (n == this) return path;
    path = path.is_empty() && n == descendant ? n->m_name : n->m_name + "/" + path;
  }
  return string();
}

// The first step is known by the node, not by an empty path, so an empty text keeps its slash: "x"
// above "" gives "x/".
string node::attribute_path_to(node* descendant, const char* attribute_name) const {
  string path;
  for (node* n = descendant; n != nullptr; n = n->m_parent) {
    if (n == this) return path;
    const string text = n->attribute(attribute_name).get_string();
    path = n == descendant ? text : text + "/" + path;
  }
  return string();
}

string node::name_path() const {
  const document* d = get_document();
  return d != nullptr ? static_cast<const node*>(d)->name_path_to(this) : string();
}

// An empty path is this node. The walk stops at the first index for which child_at finds no child.
node* node::node_at_index_path(const numeric_array<int>& path) const {
  const node* n = this;
  for (int i = 0; i < path.get_size(); ++i) {
    n = n->child_at(path.element_at(i));
    if (n == nullptr) return nullptr;
  }
  return const_cast<node*>(n);
}

node* node::node_at_path(const char* path) const {
  if (path == nullptr || *path == '\0') return const_cast<node*>(this);
  const string_array<> steps = steps_of(path);
  const node* n = this;
  for (int i = 0; i < steps.get_size() && n != nullptr; ++i) n = n->find_child(steps.element_at(i).c_str(), 0);
  return const_cast<node*>(n);
}

// Follows paths of the kind attribute_path_to writes, provided each element on the way is named
// element_name. Among siblings with the same text the first is taken.
node* node::node_at_attribute_path(const char* path, const char* element_name, const char* attribute_name) const {
  if (path == nullptr || *path == '\0') return const_cast<node*>(this);
  const string_array<> steps = steps_of(path);
  const node* n = this;
  for (int i = 0; i < steps.get_size() && n != nullptr; ++i)
    n = n->find_child_by_attribute(element_name, attribute_name, steps.element_at(i).c_str());
  return const_cast<node*>(n);
}

}  // namespace xml
