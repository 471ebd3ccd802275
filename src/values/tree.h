// The generic data tree: nodes under a hidden root, their walks in full and visible order,
// insertion by relation kind, removal, moving, sorting and the deferred update.
#pragma once

#include <atomic>

#include "containers/smart_pointer_array.h"
#include "multithreading/mutex.h"
#include "values/tree_data.h"

namespace data {

// Relations between items, used by get_relative, insert and tree::insert_item.
enum relation : int {
  relation_parent = 0,
  relation_first_child = 1,
  relation_last_child = 2,
  relation_first_sibling = 3,
  relation_previous_sibling = 4,
  relation_next_sibling = 5,
  relation_last_sibling = 6,
  relation_replace = 7,
  relation_after = 8,  // insertion only
};

class tree_item : virtual public object {
public:
  static constexpr int flag_expandable = 0x1;
  static constexpr int flag_expanded = 0x2;
  // get_visible_count stops here.
  static constexpr int visible_count_cap = 65536;

  using compare_fn = int (*)(const smart_pointer<tree_item>* a, const smart_pointer<tree_item>* b);

  tree_item() = default;
  tree_item(const tree_item&) = delete;
  tree_item& operator=(const tree_item&) = delete;
  ~tree_item() override;

  // Takes the item out of its parent's children; true also without a parent, false when the
  // parent does not list it (the link is cleared either way).
  virtual bool detach();
  virtual tree_item* get_visible_after(int n, int& level);
  virtual int get_visible_offset(const tree_item* target, int& level);
  virtual int get_visible_count();
  virtual tree* get_tree() const { return m_tree; }
  virtual void get_text(string& text);
  virtual int get_image();
  virtual int get_item_value();
  virtual bool is_expanded() const { return (m_flags & flag_expanded) != 0; }
  virtual bool is_expandable() const { return (m_flags & flag_expandable) != 0; }
  virtual void notify_expand(void* argument);
  virtual bool is_ancestor_of(const tree_item* other) const;
  virtual bool is_descendant_of(const tree_item* other) const;

  // Navigation.
  tree_item* get_relative(int kind);
  // Mode 0 full order, mode 1 visible order; other modes null.
  tree_item* get_next(int mode, int& level);
  tree_item* next_in_order(int& level);
  tree_item* next_in_order() {
    int level = 0;
    return next_in_order(level);
  }
  tree_item* next_visible(int& level) { return is_expanded() ? next_in_order(level) : next_skip_children(level); }
  tree_item* next_child_or_sibling();
  tree_item* next_skip_children(int& level);
  tree_item* next_ancestor_sibling(int& level);
  tree_item* first_child() const;
  tree_item* last_child() const;
  tree_item* next_sibling();
  tree_item* previous_sibling();
  tree_item* previous_sibling_or_parent() { return previous_sibling_or(true); }
  tree_item* previous_sibling_or(bool return_parent);
  int get_index();
  int get_level();

  // Counting and search.
  int count_visible_descendants();
  int count_children_with_children() const;
  tree_item* find_child_with_children(int n) const;
  tree_item* find_child_by_value(int value) const;
  tree_item* find_next_by_value(int value);
  void copy_children(smart_pointer_array<tree_item>& out) const;

  // Structure.
  bool insert(int kind, tree_item* item);
  int remove();
  int remove_descendants();
  void set_parent(tree_item* new_parent);
  void sort_children(compare_fn compare);

  tree_item* get_parent() const { return m_parent; }
  int get_child_count() const { return m_children.get_size(); }
  tree_item* get_child(int i) const { return m_children.element_at(i).get(); }
  bool has_children() const { return m_children.get_size() > 0; }
  item* get_data_item() const { return m_data.get(); }
  void set_data_item(item* d) { m_data = d; }
  int get_user_value() const { return m_value; }
  void set_user_value(int value) { m_value = value; }
  int get_flags() const { return m_flags; }
  void set_flags(int flags) { m_flags = flags; }

private:
  friend class tree;
  // Finds this item among the parent's children by pointer (no cache); -1 when absent.
  int find_in_parent() const;
  // Takes the item out of its parent, keeping it alive through the caller's handle.
  void unlink_from_parent();

  smart_pointer_array<tree_item> m_children;
  tree_item* m_parent = nullptr;
  int32 m_position = -1;
  tree* m_tree = nullptr;
  int32 m_level = -1;
  smart_pointer<item> m_data;
  int32 m_value = 0;
  int32 m_flags = 0;
};

class tree : virtual public data {
public:
  tree();
  tree(const tree&) = delete;
  tree& operator=(const tree&) = delete;
  ~tree() override;

  virtual void remove_all();
  virtual tree_item* find_item(const item* d, int& n);
  virtual bool contains(const tree_item* node);
  virtual bool contains_data(const item* d);
  virtual void update_layout();
  virtual void on_expand(tree_item* node, void* context);
  virtual void on_collapse(tree_item* node, void* context);
  virtual void on_item_expanded(tree_item* node, void* context);
  virtual void on_item_collapsed(tree_item* node, void* context);
  virtual int remove_data(const item* d, int n);
  virtual int remove_item(tree_item* node);
  virtual int remove_items(const smart_pointer_array<tree_item>& nodes);
  virtual tree_item* get_visible_item(int row, int& level, int& count);
  virtual int get_visible_index(const tree_item* node, int& level, int& offset);
  virtual int get_visible_count();
  virtual void update_levels();
  virtual tree_item* get_root() const { return m_root.get(); }
  virtual bool insert_item(tree_item* new_item, int kind, tree_item* relative, bool defer_layout = false);
  virtual tree_item* insert_data(item* d, int kind, tree_item* relative, bool defer_layout = false);
  virtual void on_tree_notify(void* context);
  virtual void on_deferred_update();
  // Runs on_deferred_update and after_deferred_update on a framework thread (normal priority)
  // 284 ms later; requests made while one is pending are served by that one. When no thread
  // can be started nothing is pending.
  virtual void schedule_update();
  virtual void after_deferred_update();

  void sort(tree_item::compare_fn compare);

  bool is_update_pending() const { return m_update_pending.load() != 0; }
  // Test and shutdown aid: waits until no deferred update is pending (at most wait_ms).
  bool wait_for_update(uint32 wait_ms);
  ::mutex* get_tree_mutex() const { return m_tree_mutex; }
  // Ends a pending update (its worker calls it after the hooks).
  void clear_update_pending();

  // The per-level start of the index search, grown on demand.
  int32& level_start(int level);

private:
  smart_pointer<tree_item> m_root;
  ::mutex* m_tree_mutex = nullptr;
  std::atomic<byte> m_update_pending{0};
  raw_array<int32> m_level_starts;
};

}  // namespace data
