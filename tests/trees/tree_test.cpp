// Tests of the data tree: visible rows, index cache, insertion kinds, removal, moves, sorting,
// the deferred update, and listeners.
// The thread header comes before GoogleTest: the C library's signal() would hide the class name.
#include "multithreading/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "object_model/exception/exception.h"
#include "values/tree.h"

using data::tree;
using data::tree_item;

namespace {

// The value serves as a label, so a test can tell items apart after an insertion or a sort.
smart_pointer<tree_item> new_item(int value = 0) {
  smart_pointer<tree_item> p(adopt_new(new tree_item()));
  p->set_user_value(value);
  return p;
}

// Top-level A (children A1, A2) and B, A expanded.
struct small_tree : ::testing::Test {
  smart_pointer<tree> t{adopt_new(new tree())};
  tree_item* a = nullptr;
  tree_item* a1 = nullptr;
  tree_item* a2 = nullptr;
  tree_item* b = nullptr;

  // The tree ends up with the rows A, A1, A2, B, numbered 0 to 3. The fixture keeps raw pointers
  // only, so a test that removes an item and still looks at it must hold its own smart pointer.
  void SetUp() override {
    tree_item* root = t->get_root();
    a = t->insert_data(nullptr, data::relation_last_child, root);
    b = t->insert_data(nullptr, data::relation_last_child, root);
    a1 = t->insert_data(nullptr, data::relation_last_child, a);
    a2 = t->insert_data(nullptr, data::relation_last_child, a);
    ASSERT_TRUE(a && b && a1 && a2);
    // Without this call the children would stay hidden and only A and B would count as rows.
    t->on_expand(a, nullptr);
  }

  // The result is -1 for an item hidden under a collapsed parent. Level and offset are required
  // outputs that the tests do not need.
  int row_of(const tree_item* p) {
    int level = 0, offset = 0;
    return t->get_visible_index(p, level, offset);
  }
};

std::vector<int> child_values(const tree_item* parent) {
  std::vector<int> v;
  for (int i = 0; i < parent->get_child_count(); ++i) v.push_back(parent->get_child(i)->get_user_value());
  return v;
}

}  // namespace

TEST(data_tree, fresh_tree_has_no_rows) {
  smart_pointer<tree> t(adopt_new(new tree()));
  EXPECT_EQ(t->get_visible_count(), 0);
  // Count starts at -1 so that the 0 below shows it was written even though no item was found.
  int level = 0, count = -1;
  EXPECT_EQ(t->get_visible_item(0, level, count), nullptr);
  EXPECT_EQ(count, 0);
  // The root is expanded from the start but is not a row itself, which is why the visible count
  // above is 0.
  EXPECT_TRUE(t->get_root()->is_expanded());
  EXPECT_TRUE(t->get_root()->is_expandable());
}

TEST_F(small_tree, visible_rows_follow_expansion) {
  EXPECT_EQ(t->get_visible_count(), 4);
  // Rows run depth first: a parent, then its children, then its next sibling.
  const tree_item* expect[] = {a, a1, a2, b};
  for (int row = 0; row < 4; ++row) {
    int level = 0, count = 0;
    EXPECT_EQ(t->get_visible_item(row, level, count), expect[row]) << row;
  }
  EXPECT_EQ(row_of(a2), 2);
  EXPECT_EQ(row_of(b), 3);

  t->on_collapse(a, nullptr);
  EXPECT_FALSE(a->is_expanded());
  EXPECT_TRUE(a->is_expandable());
  EXPECT_EQ(t->get_visible_count(), 2);
  // A2 loses its row while B moves up from row 3 to row 1, so row numbers must be looked up again
  // after each collapse or expansion.
  EXPECT_EQ(row_of(a2), -1);
  EXPECT_EQ(row_of(b), 1);
  int level = 0, count = 0;
  EXPECT_EQ(t->get_visible_item(2, level, count), nullptr);
  // Past the last row the call returns null and sets count to the number of rows it passed, here A
  // and B.
  EXPECT_EQ(count, 2);
  // An expand hook reaches the data item of the expanded node.
  t->on_expand(a, nullptr);
  EXPECT_EQ(t->get_visible_count(), 4);
}

TEST_F(small_tree, levels_walks_and_relatives) {
  t->update_levels();
  // Levels start at -1 for the root, so that top-level items have level 0 and their children level
  // 1.
  EXPECT_EQ(t->get_root()->get_level(), -1);
  EXPECT_EQ(a->get_level(), 0);
  EXPECT_EQ(a2->get_level(), 1);
  int level = 0;
  EXPECT_EQ(a2->next_in_order(level), b);
  // The walk changes level by the difference in depth and does not set an absolute value. Going
  // from A2 to B climbs one step, so 0 becomes -1.
  EXPECT_EQ(level, -1);
  EXPECT_EQ(a->get_relative(data::relation_last_child), a2);
  EXPECT_EQ(a2->get_relative(data::relation_first_sibling), a1);
  EXPECT_EQ(a1->get_relative(data::relation_parent), a);
  // An unknown relation gives null here, whereas insert_item throws for the same number.
  EXPECT_EQ(a->get_relative(9), nullptr);
  EXPECT_TRUE(a2->is_descendant_of(a));
  EXPECT_TRUE(a->is_ancestor_of(a2));
  EXPECT_FALSE(a->is_ancestor_of(nullptr));
  // A1 is the first child and has no previous sibling, so the result falls back to its parent.
  EXPECT_EQ(a1->previous_sibling_or_parent(), a);
  level = 0;
  EXPECT_EQ(a->get_next(2, level), nullptr);
  EXPECT_TRUE(t->contains(a2));
}

TEST(data_tree, index_is_found_again_after_inserts_before_it) {
  smart_pointer<tree> t(adopt_new(new tree()));
  tree_item* root = t->get_root();
  tree_item* last = nullptr;
  for (int i = 0; i < 40; ++i) last = t->insert_data(nullptr, data::relation_last_child, root);
  // Asking here gives the item a position to remember. The 25 insertions in front then make it
  // outdated, and the correct index becomes 39 + 25 = 64.
  EXPECT_EQ(last->get_index(), 39);
  for (int i = 0; i < 25; ++i) t->insert_data(nullptr, data::relation_first_child, root);
  EXPECT_EQ(last->get_index(), 64);
  // With the outdated index 39 the item at position 40 would wrongly be taken for the next
  // sibling.
  EXPECT_EQ(last->next_sibling(), nullptr);
  EXPECT_EQ(root->get_child(10)->get_index(), 10);
}

TEST(data_tree, sibling_insertion_kinds) {
  // {kind, relative index in [A, B, C] (values 1, 2, 3), resulting values}
  struct row {
    int kind;
    int relative;
    std::vector<int> expect;
  } rows[] = {
      {data::relation_previous_sibling, 2, {1, 9, 2, 3}},  // lands before the previous sibling
      {data::relation_previous_sibling, 0, {9, 1, 2, 3}},
      {data::relation_next_sibling, 0, {1, 9, 2, 3}},
      {data::relation_last_sibling, 0, {1, 2, 3, 9}},
      {data::relation_replace, 1, {1, 9, 3}},
  };
  for (const auto& r : rows) {
    // Every case gets a fresh tree with the values 1, 2, 3, because the insertion before it
    // changed the children.
    smart_pointer<tree> t(adopt_new(new tree()));
    tree_item* root = t->get_root();
    tree_item* items[3];
    for (int i = 0; i < 3; ++i) {
      smart_pointer<tree_item> p = new_item(i + 1);
      ASSERT_TRUE(t->insert_item(p, data::relation_last_child, root));
      items[i] = p;
    }
    // The value 9 occurs nowhere else in the tree, so it marks where the new item landed.
    smart_pointer<tree_item> x = new_item(9);
    EXPECT_TRUE(t->insert_item(x, r.kind, items[r.relative])) << r.kind;
    if (r.kind == data::relation_replace) {
      // The replacement takes the old item's value, so give it back to tell them apart.
      x->set_user_value(9);
    }
    EXPECT_EQ(child_values(root), r.expect) << r.kind;
    EXPECT_EQ(x->get_parent(), root);
    EXPECT_EQ(x->get_tree(), t.get());
  }
}

TEST(data_tree, replace_takes_over_and_drops_the_old_subtree) {
  smart_pointer<tree> t(adopt_new(new tree()));
  tree_item* old = t->insert_data(nullptr, data::relation_last_child, t->get_root());
  old->set_user_value(5);
  // This pointer and keep_old hold references of their own, so both items can still be examined
  // after the tree has let go of them.
  smart_pointer<tree_item> old_child = new_item();
  t->insert_item(old_child, data::relation_last_child, old);
  smart_pointer<tree_item> keep_old(old);
  smart_pointer<tree_item> x = new_item();
  EXPECT_TRUE(t->insert_item(x, data::relation_replace, old));
  // The new item started with value 0, so the 5 can only come from the item it replaced.
  EXPECT_EQ(x->get_user_value(), 5);
  EXPECT_EQ(old->get_parent(), nullptr);
  // The old item's children are not handed to the replacement. They are unlinked from the old item
  // as well, so old_child ends up with no parent.
  EXPECT_EQ(old->get_child_count(), 0);
  EXPECT_EQ(old_child->get_parent(), nullptr);
  EXPECT_FALSE(t->contains(old));
}

TEST(data_tree, insert_item_errors_and_refusals) {
  smart_pointer<tree> t(adopt_new(new tree()));
  tree_item* root = t->get_root();
  smart_pointer<tree_item> x = new_item();
  // Two kinds of refusal have to be kept apart: an unsupported relation throws, while a known
  // relation that cannot be carried out returns false.
  EXPECT_THROW(t->insert_item(x, data::relation_first_sibling, root), not_supported_exception);
  EXPECT_THROW(t->insert_item(x, 9, root), not_supported_exception);
  EXPECT_FALSE(t->insert_item(x, data::relation_parent, root));
  EXPECT_FALSE(t->insert_item(nullptr, data::relation_first_child, root));
  // A relative outside the tree.
  smart_pointer<tree_item> stranger = new_item();
  EXPECT_FALSE(t->insert_item(x, data::relation_first_child, stranger));
  // The root has no siblings: nothing is placed, and that is no success.
  EXPECT_FALSE(t->insert_item(x, data::relation_next_sibling, root));
  // After all these refusals x is still unattached, so the same item can be used for the
  // successful insertion below.
  EXPECT_EQ(x->get_parent(), nullptr);
  EXPECT_EQ(t->insert_data(nullptr, data::relation_next_sibling, root), nullptr);
  // Last sibling of the root means first child of the root.
  EXPECT_TRUE(t->insert_item(x, data::relation_last_sibling, root));
  EXPECT_EQ(root->first_child(), x.get());
  // An item cannot go below itself.
  smart_pointer<tree_item> y = new_item();
  ASSERT_TRUE(t->insert_item(y, data::relation_last_child, x));
  // Y is already a child of x, so this insertion would close a loop in which neither item is
  // reachable from the root. The refusal must leave both parent links as they were.
  EXPECT_FALSE(t->insert_item(x, data::relation_last_child, y));
  EXPECT_EQ(y->get_parent(), x.get());
  EXPECT_EQ(x->get_parent(), root);
}

TEST_F(small_tree, moving_an_item_keeps_one_place) {
  // Inserting an item that already sits elsewhere moves it instead of listing it twice.
  EXPECT_TRUE(t->insert_item(a1, data::relation_last_child, b));
  // Only A2 is left under A, so the move took A1 out of its old place as well as adding it to the
  // new one.
  EXPECT_EQ(a->get_child_count(), 1);
  EXPECT_EQ(b->get_child(0), a1);
  EXPECT_EQ(a1->get_parent(), b);

  // set_parent refuses a descendant, the item itself and the current parent.
  a->set_parent(a2);
  EXPECT_EQ(a->get_parent(), t->get_root());
  a->set_parent(a);
  // A is already the parent of A2. Adding it again would list it twice, so the count must stay at
  // 1.
  a2->set_parent(a);
  EXPECT_EQ(a->get_child_count(), 1);
  a2->set_parent(b);
  EXPECT_EQ(b->get_child_count(), 2);
  EXPECT_EQ(a->get_child_count(), 0);
  EXPECT_EQ(a2->get_parent(), b);
}

TEST_F(small_tree, removal_counts_and_unlinks) {
  // The reference keeps A alive after removal, so that its parent can be checked and it can be
  // passed to remove_item again.
  smart_pointer<tree_item> keep(a);
  // The result counts the whole subtree: A, A1 and A2.
  EXPECT_EQ(t->remove_item(a), 3);
  EXPECT_EQ(a->get_parent(), nullptr);
  EXPECT_EQ(t->get_visible_count(), 1);
  EXPECT_EQ(t->remove_item(a), 1);  // its tree link stays; no parent, no children
  smart_pointer<tree> other(adopt_new(new tree()));
  // B belongs to the other tree, so nothing is removed and the count is 0.
  EXPECT_EQ(other->remove_item(b), 0);
  t->remove_all();
  EXPECT_EQ(t->get_root()->get_child_count(), 0);
  EXPECT_EQ(t->get_visible_count(), 0);
}

TEST_F(small_tree, data_items_are_found_and_removed) {
  smart_pointer<data::simple_item> shown(adopt_new(new data::simple_item(string("x"), 1, 2)));
  a1->set_data_item(shown);
  b->set_data_item(shown);
  // The number is a zero-based position among the matches in tree order. A1 is match 0 and B is
  // match 1.
  int n = 1;
  EXPECT_EQ(t->find_item(shown, n), b);
  n = 5;
  EXPECT_EQ(t->find_item(shown, n), nullptr);
  // A failed search lowers n by the number of matches it passed: 5 - 2 = 3. The variable must
  // therefore be set again before it is reused.
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(t->contains_data(shown));
  string text;
  b->get_text(text);
  EXPECT_EQ(text, string("x"));
  EXPECT_EQ(b->get_image(), 1);
  // Each call takes the data from one match only, so two calls are needed before the tree no
  // longer contains it and a third returns 0.
  EXPECT_EQ(t->remove_data(shown, 0), 1);
  EXPECT_EQ(t->remove_data(shown, 0), 1);
  EXPECT_FALSE(t->contains_data(shown));
  EXPECT_EQ(t->remove_data(shown, 0), 0);
}

TEST(data_tree, visible_count_is_capped) {
  smart_pointer<tree> t(adopt_new(new tree()));
  tree_item* top = t->insert_data(nullptr, data::relation_last_child, t->get_root());
  for (int i = 0; i < 70000; ++i) t->insert_item(new_item(), data::relation_last_child, top, true);
  t->on_expand(top, nullptr);
  // The count for the item stops at 65536, while the separate count of its descendants reports all
  // 70000.
  EXPECT_EQ(top->get_visible_count(), 65536);
  EXPECT_EQ(top->count_visible_descendants(), 70000);
  t->remove_all();
}

TEST(data_tree, sort_orders_every_level) {
  smart_pointer<tree> t(adopt_new(new tree()));
  tree_item* root = t->get_root();
  for (int v : {3, 1, 2}) t->insert_item(new_item(v), data::relation_last_child, root);
  // This points to the item with value 3, not to the first position. After sorting, the same item
  // is the last child and still has its three children.
  tree_item* first = root->get_child(0);
  for (int v : {9, 7, 8}) t->insert_item(new_item(v), data::relation_last_child, first);
  t->sort([](const smart_pointer<tree_item>* x, const smart_pointer<tree_item>* y) {
    // The difference is negative, zero or positive, as the sort expects. It cannot overflow with
    // the small values used here.
    return (*x)->get_user_value() - (*y)->get_user_value();
  });
  EXPECT_EQ(child_values(root), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(child_values(root->get_child(2)), (std::vector<int>{7, 8, 9}));
  // The index must follow the new order; before the sort this item was at 0.
  EXPECT_EQ(root->get_child(2)->get_index(), 2);
  EXPECT_EQ(root->find_child_by_value(2), root->get_child(1));
  EXPECT_EQ(root->count_children_with_children(), 1);
  EXPECT_EQ(root->find_child_with_children(0), root->get_child(2));
  // The search is not limited to siblings. It starts at the item with value 1, passes 2 and 3 and
  // finds 8 among the children of 3.
  EXPECT_EQ(root->get_child(0)->find_next_by_value(8), root->get_child(2)->get_child(1));
}

namespace {

// The members are atomic because the hooks write them on the worker thread while the test reads
// them on its own.
struct counting_tree : tree {
  std::atomic<int> updates{0};
  std::atomic<int> after{0};
  std::atomic<bool> on_framework_thread{false};
  void on_deferred_update() override {
    ++updates;
    on_framework_thread = get_thread() != nullptr;
    // Throwing after the counters are set checks that the exception does not leave the worker and
    // that after_deferred_update still runs.
    throw std::runtime_error("dropped");
  }
  void after_deferred_update() override { ++after; }
};

}  // namespace

TEST(data_tree, deferred_update_runs_once_per_pending_request_and_keeps_the_tree) {
  counting_tree* raw = adopt_new(new counting_tree());
  smart_pointer<counting_tree> t(raw);
  t->schedule_update();
  t->schedule_update();
  t->schedule_update();
  EXPECT_TRUE(t->is_update_pending());
  // The counters are read only after this wait, since before it the worker may not have run yet.
  ASSERT_TRUE(t->wait_for_update(5000));
  // The three requests were made while one was still pending, so they share a single run.
  EXPECT_EQ(t->updates.load(), 1);
  EXPECT_EQ(t->after.load(), 1);
  EXPECT_TRUE(t->on_framework_thread.load());
  // The worker holds its own reference: dropping ours while an update is pending is safe.
  t->schedule_update();
  t = nullptr;
  // The pause gives the worker time to finish and release its reference before the test ends. No
  // check follows, as the tree may be gone by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

TEST(data_tree, listeners_forget_data_that_goes_away) {
  auto* d = adopt_new(new data::data());
  smart_pointer<data::data> held(d);
  data::listener l;
  l.listen_to(d);
  // Listening twice to the same data must register once on both sides, or one notification would
  // arrive twice.
  l.listen_to(d);
  EXPECT_EQ(l.get_data_count(), 1);
  EXPECT_EQ(d->get_listener_count(), 1);
  // This drops the last reference. The data's end must remove it from the listener's list, which
  // would otherwise keep a dangling pointer.
  held = nullptr;
  EXPECT_EQ(l.get_data_count(), 0);

  smart_pointer<data::data> other(adopt_new(new data::data()));
  {
    // The opposite order: the listener ends first and has to take itself off the list of data that
    // lives on.
    data::listener scoped;
    scoped.listen_to(other);
    EXPECT_EQ(other->get_listener_count(), 1);
  }
  EXPECT_EQ(other->get_listener_count(), 0);

  data::data_container c;
  EXPECT_TRUE(c.set_data(other));
  // The container holds a counted reference, raising the count from 1 to 2, and setting null gives
  // it back.
  EXPECT_EQ(other->get_ref_count(), 2);
  EXPECT_TRUE(c.set_data(nullptr));
  EXPECT_EQ(other->get_ref_count(), 1);
  EXPECT_FALSE(c.is_data_locked());
}

namespace {

// Writes what it hears into a shared log; optionally stops listening while being told.
class logging_listener : public data::listener {
public:
  // The log is kept by reference, so it must outlive the listener. The test below declares it
  // first, so that it is destroyed last.
  logging_listener(std::vector<std::string>& log, const char* name, bool leave) : m_log(log), m_name(name), m_leave(leave) {}
  // A null argument announces the end of the data and is logged as "gone". Any other pointer
  // carries a plain number, so 5 is logged as "a 5".
  void on_data_notify(data::data* source, void* argument) override {
    m_log.push_back(m_name + (argument == nullptr ? " gone" : " " + std::to_string(reinterpret_cast<std::intptr_t>(argument))));
    // Leaving from inside the callback changes the data's listener list while it is being walked,
    // so the walk has to cope with that.
    if (m_leave && argument != nullptr) stop_listening(source);
  }

private:
  std::vector<std::string>& m_log;
  std::string m_name;
  bool m_leave;
};

}  // namespace

TEST(data_tree, listeners_hear_notifications_and_the_end_in_list_order) {
  std::vector<std::string> log;
  logging_listener first(log, "a", true), second(log, "b", false);
  {
    smart_pointer<data::data> d(adopt_new(new data::data()));
    first.listen_to(d);
    second.listen_to(d);
    // The first listener leaves while it is told: the second still hears the same call.
    d->notify_listeners(reinterpret_cast<void*>(std::intptr_t{5}));
    EXPECT_EQ(d->get_listener_count(), 1);
    first.listen_to(d);  // now after the second one
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a 5", "b 5", "b gone", "a gone"}));
  // Both forgot the data before they heard of its end.
  EXPECT_EQ(first.get_data_count(), 0);
  EXPECT_EQ(second.get_data_count(), 0);
}
