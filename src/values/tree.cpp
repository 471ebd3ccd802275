// Data tree nodes and the tree: walks, visible rows, insertion, removal, sorting, deferred update.
#include "values/tree.h"

#include <chrono>
#include <thread>

#include "containers/sort.h"
#include "multithreading/thread.h"
#include "object_model/exception/exception.h"

namespace data {

// ---------------------------------------------------------------------------------------------
// tree_item

tree_item::~tree_item() {
  // Children that outlive this item (held elsewhere) must not point back at it.
  for (int i = 0; i < m_children.get_size(); ++i) {
    tree_item* child = m_children.element_at(i).get();
    // A child that is listed here but linked to another parent keeps that link.
    if (child != nullptr && child->m_parent == this) child->m_parent = nullptr;
  }
}

// Leaves m_position as it is, even when the scan shows it to be stale; get_index is the method
// that refreshes it.
int tree_item::find_in_parent() const {
  if (m_parent == nullptr) return -1;
  const auto& siblings = m_parent->m_children;
  // The cached position is tried first; the scan is the fallback.
  if (m_position >= 0 && m_position < siblings.get_size() && siblings.element_at(m_position).get() == this)
    return m_position;
  // Scanning from the end finds a last child at once, and that is the child remove_descendants
  // takes each time.
  for (int i = siblings.get_size() - 1; i >= 0; --i)
    if (siblings.element_at(i).get() == this) return i;
  return -1;
}

// The link is cleared before remove_at, because giving up the parent's reference may destroy the
// item when the caller holds no handle; nothing of the item is touched after that call.
void tree_item::unlink_from_parent() {
  const int i = find_in_parent();
  tree_item* parent = m_parent;
  m_parent = nullptr;
  if (i >= 0) parent->m_children.remove_at(i);
}

bool tree_item::detach() {
  if (m_parent == nullptr) return true;
  // The parent's reference may be the last one. The handle puts off destruction until the method
  // returns, so a caller that wants to go on using the item needs a handle of its own.
  smart_pointer<tree_item> keep(this);
  const int i = find_in_parent();
  tree_item* parent = m_parent;
  m_parent = nullptr;
  if (i < 0) return false;
  parent->m_children.remove_at(i);
  return true;
}

tree_item* tree_item::first_child() const { return m_children.get_size() > 0 ? m_children.element_at(0).get() : nullptr; }

tree_item* tree_item::last_child() const {
  const int n = m_children.get_size();
  return n > 0 ? m_children.element_at(n - 1).get() : nullptr;
}

// Goes through get_index, so each step also refreshes the cached position. The index is -1 when
// the parent does not list this item, and the answer is then null.
tree_item* tree_item::next_sibling() {
  if (m_parent == nullptr) return nullptr;
  const int i = get_index();
  if (i < 0 || i + 1 >= m_parent->m_children.get_size()) return nullptr;
  return m_parent->m_children.element_at(i + 1).get();
}

tree_item* tree_item::previous_sibling() {
  if (m_parent == nullptr) return nullptr;
  const int i = get_index();
  if (i <= 0) return nullptr;
  return m_parent->m_children.element_at(i - 1).get();
}

tree_item* tree_item::previous_sibling_or(bool return_parent) {
  tree_item* p = previous_sibling();
  if (p != nullptr) return p;
  return return_parent ? m_parent : nullptr;
}

// Climbs until an ancestor has a next sibling, taking 1 off level for each link climbed. When no
// ancestor has one, level has dropped by the full depth and the answer is null.
tree_item* tree_item::next_ancestor_sibling(int& level) {
  for (tree_item* p = m_parent; p != nullptr; p = p->m_parent) {
    --level;
    tree_item* s = p->next_sibling();
    if (s != nullptr) return s;
  }
  return nullptr;
}

tree_item* tree_item::next_skip_children(int& level) {
  tree_item* s = next_sibling();
  if (s != nullptr) return s;
  return next_ancestor_sibling(level);
}

// One step of a walk that visits a parent before its children. The level is relative to what the
// caller passes in: for a root with children A and B, where A has the child A1, a walk from the
// root at 0 gives A at 1, A1 at 2, B at 1, then null.
tree_item* tree_item::next_in_order(int& level) {
  tree_item* c = first_child();
  if (c != nullptr) {
    ++level;
    return c;
  }
  return next_skip_children(level);
}

// Does not climb: the walk ends at a childless item that has no next sibling, even if an ancestor
// has one.
tree_item* tree_item::next_child_or_sibling() {
  tree_item* c = first_child();
  return c != nullptr ? c : next_sibling();
}

tree_item* tree_item::get_next(int mode, int& level) {
  if (mode == 0) return next_in_order(level);
  if (mode == 1) return next_visible(level);
  return nullptr;
}

// The first and last sibling may be this item itself. An item without a parent has no siblings,
// and the insertion kinds relation_replace and relation_after give null.
tree_item* tree_item::get_relative(int kind) {
  switch (kind) {
    case relation_parent:
      return m_parent;
    case relation_first_child:
      return first_child();
    case relation_last_child:
      return last_child();
    case relation_first_sibling:
      return m_parent != nullptr ? m_parent->first_child() : nullptr;
    case relation_previous_sibling:
      return previous_sibling();
    case relation_next_sibling:
      return next_sibling();
    case relation_last_sibling:
      return m_parent != nullptr ? m_parent->last_child() : nullptr;
    default:
      return nullptr;
  }
}

// A cached level of 0 or more is returned as it stands; update_levels is what rewrites the levels
// after items have moved. The value -1 means both "not known yet" and the root's own level, which
// is why an item without a parent is not counted.
int tree_item::get_level() {
  if (m_level >= 0 || m_parent == nullptr) return m_level;
  // Depth below the top item: the hidden root stands at -1, top-level items at 0.
  int links = 0;
  for (const tree_item* p = m_parent; p != nullptr; p = p->m_parent) ++links;
  m_level = links - 1;
  return m_level;
}

// Answers the position among the siblings, 0 without a parent and -1 when the parent does not list
// the item. The cached position and the tree's per-level hint only choose where the search starts;
// every candidate is checked by pointer, so a stale value costs time but cannot give a wrong
// index.
int tree_item::get_index() {
  if (m_parent == nullptr) return 0;
  const auto& siblings = m_parent->m_children;
  const int n = siblings.get_size();
  int start;
  if (m_position >= 0 && m_position < n) {
    if (siblings.element_at(m_position).get() == this) return m_position;
    // Removals in front of the item move it down, so the search starts a little before the old
    // place: a cached 25 starts at 15.
    start = m_position >= 10 ? m_position - 10 : 0;
  } else {
    const int level = get_level() < 0 ? 0 : get_level();
    start = m_tree != nullptr ? m_tree->level_start(level) : 0;
    // The hint is shared by all parents at this level and may lie beyond the end of this one's
    // children.
    if (start < 0 || start >= n) start = 0;
  }
  int found = -1;
  for (int i = start; i < n && found < 0; ++i)
    if (siblings.element_at(i).get() == this) found = i;
  // Covers the part in front of the starting point, so that the two loops together look at each
  // sibling once.
  for (int i = 0; i < start && found < 0; ++i)
    if (siblings.element_at(i).get() == this) found = i;
  m_position = found;
  if (m_tree != nullptr) {
    const int level = get_level() < 0 ? 0 : get_level();
    // Leaves a start for the next search at this level, slightly before the item just found: 20
    // stores 14, while 3 or a failed search stores 0. A neighbour with no cached position is then
    // found within a few comparisons.
    m_tree->level_start(level) = found - 6 > 0 ? found - 6 : 0;
  }
  return found;
}

// Counts the rows shown below this item, without the item itself. The walk starts at level 0, so a
// level of 0 or less means it has left the subtree: an expanded item with two leaf children and a
// next sibling sees levels 1, 1, 0 and answers 2. A collapsed item answers 0.
int tree_item::get_visible_count() {
  int level = 0;
  int count = 0;
  tree_item* p = this;
  while (count < visible_count_cap) {
    p = p->next_visible(level);
    if (p == nullptr || level <= 0) break;
    ++count;
  }
  return count;
}

// The same count as get_visible_count, but without the cap.
int tree_item::count_visible_descendants() {
  int level = 0;
  int count = 0;
  for (tree_item* p = next_visible(level); p != nullptr && level > 0; p = p->next_visible(level)) ++count;
  return count;
}

// Takes n + 1 steps: 0 gives the next visible row and a negative n this item itself. The walk is
// not confined to the subtree, and null means that the rows ran out.
tree_item* tree_item::get_visible_after(int n, int& level) {
  tree_item* p = this;
  for (int step = 0; step <= n && p != nullptr; ++step) p = p->next_visible(level);
  return p;
}

// The inverse of get_visible_after: the next visible row has offset 0. The answer -1 stands both
// for this item itself and for a target the walk does not reach.
int tree_item::get_visible_offset(const tree_item* target, int& level) {
  int steps = 0;
  for (tree_item* p = this; p != nullptr; p = p->next_visible(level)) {
    if (p == target) return steps - 1;
    ++steps;
  }
  return -1;
}

void tree_item::get_text(string& text) {
  if (m_data.is_set())
    m_data->get_text(text, m_tree);
  else
    text = string();
}

int tree_item::get_image() { return m_data.is_set() ? m_data->get_image(m_tree) : -1; }

int tree_item::get_item_value() { return m_data.is_set() ? m_data->get_item_value(m_tree) : 0; }

void tree_item::notify_expand(void* argument) {
  // The data's on_expand is given this item and may take it out of the tree, so it is kept alive
  // for the loop below.
  smart_pointer<tree_item> keep(this);
  if (m_data.is_set()) m_data->on_expand(argument, this);
  // The children are counted after on_expand, so those it adds are included. Collapsed children
  // are skipped together with everything below them.
  for (int i = 0; i < m_children.get_size(); ++i) {
    tree_item* child = m_children.element_at(i).get();
    if (child != nullptr && child->is_expanded()) child->notify_expand(argument);
  }
}

// Follows the parent links upwards, so the cost is the depth of the item. An item is not its own
// descendant.
bool tree_item::is_descendant_of(const tree_item* other) const {
  if (other == nullptr) return false;
  for (const tree_item* p = m_parent; p != nullptr; p = p->m_parent)
    if (p == other) return true;
  return false;
}

bool tree_item::is_ancestor_of(const tree_item* other) const { return other != nullptr && other->is_descendant_of(this); }

int tree_item::count_children_with_children() const {
  int n = 0;
  for (int i = 0; i < m_children.get_size(); ++i)
    if (m_children.element_at(i)->has_children()) ++n;
  return n;
}

tree_item* tree_item::find_child_with_children(int n) const {
  for (int i = 0; i < m_children.get_size(); ++i) {
    tree_item* c = m_children.element_at(i).get();
    // The order of the tests matters: n is only counted down for children that have children.
    // Among leaf, X, leaf, Y, where X and Y have children, n = 1 passes X and returns Y.
    if (c->has_children() && n-- == 0) return c;
  }
  return nullptr;
}

tree_item* tree_item::find_child_by_value(int value) const {
  for (int i = 0; i < m_children.get_size(); ++i)
    if (m_children.element_at(i)->m_value == value) return m_children.element_at(i).get();
  return nullptr;
}

// Starts after this item and goes on to the end of the whole tree, not just to the end of the
// subtree.
tree_item* tree_item::find_next_by_value(int value) {
  int level = 0;
  for (tree_item* p = next_in_order(level); p != nullptr; p = p->next_in_order(level))
    if (p->m_value == value) return p;
  return nullptr;
}

void tree_item::copy_children(smart_pointer_array<tree_item>& out) const {
  out.remove_all();
  for (int i = 0; i < m_children.get_size(); ++i) out.add(m_children.element_at(i).get());
}

// Only the two child kinds answer true; the sibling kinds and relation_replace answer false even
// after placing the item, so tree::insert_item goes by the item's parent link instead. The item's
// m_tree is not set here.
bool tree_item::insert(int kind, tree_item* item) {
  // An item cannot be placed at or below itself: the tree would become a cycle.
  if (item == nullptr || item == this || item->is_ancestor_of(this)) return false;
  // Detaching can drop the last reference to the item, and a replacement drops the parent's
  // reference to this one; both must last until the end.
  smart_pointer<tree_item> keep_item(item);
  smart_pointer<tree_item> keep_this(this);
  if (kind == relation_first_child || kind == relation_last_child) {
    item->detach();
    if (kind == relation_first_child)
      m_children.insert_at(0, item);
    else
      m_children.add(item);
    item->m_parent = this;
    // Under the root, whose level is -1, this gives 0. Items below the inserted one keep their
    // cached levels until update_levels runs.
    item->m_level = get_level() + 1;
    item->m_position = kind == relation_first_child ? 0 : m_children.get_size() - 1;
    return true;
  }
  if (kind < relation_previous_sibling || kind > relation_replace) return false;
  if (m_parent == nullptr) return false;
  // A node listed by two parents would be walked twice and freed early: it leaves its old
  // place first.
  if (kind != relation_replace) item->detach();
  tree_item* parent = m_parent;
  // Looked up after the detach, since taking an earlier sibling out shifts this item: with the new
  // item at 0 and this one at 3, the index is now 2.
  const int i = find_in_parent();
  if (i < 0) {
    m_parent = nullptr;
    return false;
  }
  // Read while the parent link still stands, because a level not yet cached is worked out from it.
  const int level = get_level();
  auto& siblings = parent->m_children;
  switch (kind) {
    case relation_previous_sibling:
      siblings.insert_at(i > 0 ? i - 1 : 0, item);
      break;
    case relation_next_sibling:
      siblings.insert_at(i + 1, item);
      break;
    case relation_last_sibling:
      siblings.add(item);
      break;
    case relation_replace: {
      // The new item may come from below this one; it has to be out before remove() takes that
      // subtree apart.
      item->detach();
      // The detach may have moved this item down by one.
      const int at = find_in_parent();
      siblings.element_at(at) = item;
      // The slot already belongs to the new item, so remove() has only the descendants left to
      // take out.
      m_parent = nullptr;
      remove();
      break;
    }
    default:
      break;
  }
  item->m_parent = parent;
  item->m_level = level;
  // Unknown for now; get_index fills it in on first use.
  item->m_position = -1;
  return false;
}

// Works from the back, so no remaining child has to shift. The total counts items at all depths,
// since each child's remove() includes its own descendants.
int tree_item::remove_descendants() {
  int total = 0;
  while (m_children.get_size() > 0) {
    smart_pointer<tree_item> last(m_children.element_at(m_children.get_size() - 1));
    const int before = m_children.get_size();
    total += last->remove();
    // A child whose parent link was lost is still taken out here.
    if (m_children.get_size() == before) m_children.remove_at(before - 1);
  }
  return total;
}

// Answers the number of items taken out, this one included: an item with two leaf children gives
// 3. Its data, value and flags stay for whoever still holds it.
int tree_item::remove() {
  smart_pointer<tree_item> keep(this);
  const int removed = remove_descendants();
  // The parent link goes too: a removed item kept alive elsewhere must not reach a parent that
  // may be gone.
  if (m_parent != nullptr) unlink_from_parent();
  m_position = -1;
  return removed + 1;
}

// Appends the item to the new parent's children. A null or unchanged parent, the item itself, and
// anything above or below it are refused without a result, so an item cannot be moved to its
// grandparent this way. Cached levels are left alone; tree::update_levels rewrites them.
void tree_item::set_parent(tree_item* new_parent) {
  if (new_parent == nullptr || new_parent == m_parent || new_parent == this || new_parent->is_descendant_of(this) ||
      new_parent->is_ancestor_of(this))
    return;
  smart_pointer<tree_item> keep(this);
  new_parent->m_children.add(this);
  if (m_parent != nullptr) {
    // m_parent still names the old parent here, so the lookup searches the old list although the
    // new one already holds the item.
    const int i = find_in_parent();
    if (i >= 0) m_parent->m_children.remove_at(i);
  }
  m_parent = new_parent;
  m_position = -1;
}

// Sorts this one list only; tree::sort covers all levels. The cached positions are reset because
// the order they describe is gone.
void tree_item::sort_children(compare_fn compare) {
  if (compare == nullptr) return;
  sort_held(m_children, compare);
  for (int i = 0; i < m_children.get_size(); ++i) m_children.element_at(i)->m_position = -1;
}

// ---------------------------------------------------------------------------------------------
// tree

tree::tree() {
  defer_create_mutex();
  // No application object exists to own the tree mutex, so the tree owns it.
  m_tree_mutex = new ::mutex(get_thread_app());
  tree_item* root = adopt_new(new tree_item());
  if (root == nullptr) throw memory_exception(get_thread_app());
  m_root = root;
  // The root must count as expanded: next_visible would otherwise skip its children and the tree
  // would show no rows.
  root->m_flags = tree_item::flag_expandable | tree_item::flag_expanded;
  root->m_tree = this;
}

// A pending update's worker holds a reference until its end, so the tree is never destroyed
// under it (when the worker drops the last reference, this destructor runs on the worker).
tree::~tree() {
  // Items that outlive the tree forget it.
  for (tree_item* p = m_root.get(); p != nullptr; p = p->next_in_order()) p->m_tree = nullptr;
  m_root = nullptr;
  delete m_tree_mutex;
}

// A negative level is served as 0, and new slots start at 0, which means searching from the first
// sibling. Use the reference at once, as a later call for a deeper level resizes the array.
int32& tree::level_start(int level) {
  if (level < 0) level = 0;
  if (m_level_starts.get_size() <= level) {
    const int old = m_level_starts.get_size();
    m_level_starts.set_size(level + 1);
    for (int i = old; i <= level; ++i) m_level_starts.element_at(i) = 0;
  }
  return m_level_starts.element_at(level);
}

// The root stays, so the tree can be filled again.
void tree::remove_all() {
  tree_item* root = m_root.get();
  while (root->has_children()) root->last_child()->remove();
}

// Finds the item that is number n, from 0, among those holding d, in full order. On failure n is
// reduced by the matches seen, so a search can be continued elsewhere: with two matches, 5 comes
// back as 3. On success n is unchanged, and a null d matches nothing.
tree_item* tree::find_item(const item* d, int& n) {
  int remaining = n;
  for (tree_item* p = m_root.get(); p != nullptr; p = p->next_in_order()) {
    if (p->m_data.get() != d || d == nullptr) continue;
    if (remaining == 0) return p;
    --remaining;
  }
  n = remaining;
  return nullptr;
}

// Compares pointers along the whole tree without looking into node, so the cost grows with the
// number of items.
bool tree::contains(const tree_item* node) {
  if (node == nullptr) return false;
  for (tree_item* p = m_root.get(); p != nullptr; p = p->next_in_order())
    if (p == node) return true;
  return false;
}

bool tree::contains_data(const item* d) {
  int n = 0;
  return find_item(d, n) != nullptr;
}

void tree::update_layout() { update_levels(); }

void tree::on_expand(tree_item* node, void* context) {
  if (node == nullptr || node->is_expanded()) return;
  // Comes before the test for children, so that the data can supply them on demand. An item that
  // still has none is not marked expanded.
  node->notify_expand(context);
  if (node->has_children()) node->m_flags |= tree_item::flag_expandable | tree_item::flag_expanded;
}

void tree::on_collapse(tree_item* node, void*) {
  if (node == nullptr || !node->is_expanded()) return;
  if (node->has_children()) node->m_flags |= tree_item::flag_expandable;
  // Only this item's flag changes; expanded items below it keep theirs and show again when it is
  // expanded.
  node->m_flags &= ~tree_item::flag_expanded;
}

void tree::on_item_expanded(tree_item*, void*) {}
void tree::on_item_collapsed(tree_item*, void*) {}

// Here n is a copy, so the caller does not see it counted down. The answer includes the
// descendants removed with the item.
int tree::remove_data(const item* d, int n) {
  tree_item* found = find_item(d, n);
  return found != nullptr ? found->remove() : 0;
}

int tree::remove_item(tree_item* node) {
  // insert_item is what sets m_tree; an item attached through tree_item::insert alone does not
  // pass this test.
  if (node == nullptr || node->m_tree != this) return 0;
  return node->remove();
}

int tree::remove_items(const smart_pointer_array<tree_item>& nodes) {
  int total = 0;
  for (int i = 0; i < nodes.get_size(); ++i) total += remove_item(nodes.element_at(i).get());
  return total;
}

// Row 0 is the first top-level item, and a level passed in as -1 comes back as 0 for it. When the
// row is found, count is row + 1; otherwise it is the number of visible rows: asking for row 4 of
// three gives null and a count of 3.
tree_item* tree::get_visible_item(int row, int& level, int& count) {
  tree_item* p = m_root.get();
  int steps = 0;
  for (; steps <= row && p != nullptr; ++steps) {
    p = p->next_visible(level);
    if (p == nullptr) break;
  }
  count = steps;
  return row < 0 ? nullptr : p;
}

// Answers the row from 0, or -1 when the node is not visible. The offset is added to, not set: a
// node in the third row returns 2 and adds 3, and a miss adds all rows, so an offset passed
// through several trees accumulates.
int tree::get_visible_index(const tree_item* node, int& level, int& offset) {
  int steps = 0;
  for (tree_item* p = m_root->next_visible(level); p != nullptr; p = p->next_visible(level)) {
    ++steps;
    if (p == node) {
      offset += steps;
      return steps - 1;
    }
  }
  offset += steps;
  return -1;
}

int tree::get_visible_count() {
  single_lock lock(get_mutex());
  return m_root->get_visible_count();
}

// Starts from -1 at the root, the same scale get_level uses, and overwrites every cached level.
void tree::update_levels() {
  int level = -1;
  for (tree_item* p = m_root.get(); p != nullptr; p = p->next_in_order(level)) p->m_level = level;
}

// Answers false when relative is not in this tree, and this is tested before the kind, so an
// unsupported kind throws only with a valid relative. With defer_layout a caller can insert many
// items and call update_layout once, instead of having the whole tree walked each time.
bool tree::insert_item(tree_item* new_item, int kind, tree_item* relative, bool defer_layout) {
  single_lock lock(get_mutex());
  if (new_item == nullptr || kind == relation_parent || !contains(relative)) return false;
  // Placing an item at or below itself would make a cycle.
  if (new_item == relative || new_item->is_ancestor_of(relative)) return false;
  smart_pointer<tree_item> keep(new_item);
  // The root has no siblings, so the new item goes below it.
  if (kind == relation_last_sibling && relative == m_root.get()) kind = relation_first_child;
  if (kind > relation_after || kind == relation_first_sibling || kind < 0) throw not_supported_exception(get_app());
  if (kind == relation_replace) {
    // Copied before the insertion, which may release the last reference to relative. The children
    // of relative are not taken over; they are removed with it.
    new_item->m_value = relative->m_value;
    new_item->m_flags = relative->m_flags;
    new_item->m_data = relative->m_data;
    new_item->m_level = relative->m_level;
    relative->insert(relation_replace, new_item);
  } else if (kind == relation_after) {
    const int next_kind = relative->next_sibling() != nullptr ? relation_first_child : relation_last_sibling;
    // Called with the lock held, so the mutex has to let the same thread lock it again.
    return insert_item(new_item, next_kind, relative, false);
  } else {
    relative->insert(kind, new_item);
  }
  // A placement refused below (no parent to be a sibling of, a cycle) is a failure, not a
  // success with a floating item.
  if (new_item->m_parent == nullptr) return false;
  new_item->m_tree = this;
  if (!defer_layout) update_layout();
  return true;
}

// A replacement only swaps the data in the existing node, leaving its children, flags and level
// alone. The other kinds make a new node, which is dropped again if it cannot be placed. The
// pointer returned carries no reference.
tree_item* tree::insert_data(item* d, int kind, tree_item* relative, bool defer_layout) {
  if (kind == relation_replace) {
    if (!contains(relative)) return nullptr;
    if (relative->m_data.get() != d) relative->m_data = d;
    return relative;
  }
  smart_pointer<tree_item> made(adopt_new(new tree_item()));
  if (!insert_item(made.get(), kind, relative, defer_layout)) return nullptr;
  // Set after the insertion, so an override of update_layout called from there sees the node
  // without its data.
  made->m_data = d;
  // The tree's children array keeps the item alive after this handle goes.
  return made.get();
}

void tree::on_tree_notify(void*) {}
void tree::on_deferred_update() {}
void tree::after_deferred_update() {}

namespace {

// The deferred update on its framework thread: wait, run both hooks (dropping whatever they
// throw), clear the pending flag, then give the tree's reference back.
uint32 deferred_update(void* parameter) {
  // The heap-allocated handle belongs to this thread once it has started; its reference moves into
  // self, which lasts to the end of the function.
  smart_pointer<tree> self(std::move(*static_cast<smart_pointer<tree>*>(parameter)));
  delete static_cast<smart_pointer<tree>*>(parameter);
  std::this_thread::sleep_for(std::chrono::milliseconds(284));
  try {
    self->on_deferred_update();
  } catch (...) {
  }
  // A separate block, so that an exception in the first hook does not skip the second.
  try {
    self->after_deferred_update();
  } catch (...) {
  }
  // The flag stays set while the hooks run, so a schedule_update called from within them starts
  // nothing new.
  self->clear_update_pending();
  return 0;
}

}  // namespace

// Takes the mutex schedule_update holds, so the flag cannot change between the test and the start
// of the thread there.
void tree::clear_update_pending() {
  single_lock done(m_tree_mutex);
  m_update_pending.store(0);
}

void tree::schedule_update() {
  single_lock lock(m_tree_mutex);
  // One pending update serves every request made until it runs.
  if (m_update_pending.load() != 0) return;
  m_update_pending.store(1);
  // The worker holds a reference so the tree cannot go away under it.
  auto* held = new smart_pointer<tree>(this);
  // Once the thread runs it deletes held itself; only a failed start leaves that to this side,
  // along with clearing the flag so that a later request can try again.
  if (!begin_thread(get_app(), deferred_update, held, thread_priority_normal)) {
    delete held;
    m_update_pending.store(0);
  }
}

// Polls without holding the mutex, which the worker needs to clear the flag. A wait of 0 tests
// once. After true the hooks are done, but the worker may still hold its reference for a moment.
bool tree::wait_for_update(uint32 wait_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (m_update_pending.load() != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Each list is sorted before the walk goes down into it, so the new order is the one followed and
// no item is skipped. No lock is taken here.
void tree::sort(tree_item::compare_fn compare) {
  for (tree_item* p = m_root.get(); p != nullptr; p = p->next_in_order()) p->sort_children(compare);
}

}  // namespace data
