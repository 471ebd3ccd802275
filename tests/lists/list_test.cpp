// Template and pooled linked lists: linking at both ends, positions, search from a start node,
// splicing, copying, pooled blocks and dumps.
#include "containers/list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "containers/list_pooled.h"
#include "containers/smart_pointer.h"
#include "lists_test_support.h"
#include "object_model/exception/exception.h"

namespace {

using int_list = list<int>;

// Follows only the next links from the head, so a wrong prev link goes unnoticed here; backward
// covers that side.
template <class L>
std::vector<int> forward(const L& l) {
  std::vector<int> out;
  for (auto* n = l.get_head(); n != nullptr; n = n->next) out.push_back(n->value);
  return out;
}
// Follows the prev links from the tail and inserts each value at the front, which gives
// head-to-tail order again. Comparing the result with forward therefore proves that both chains
// describe the same sequence.
template <class L>
std::vector<int> backward(const L& l) {
  std::vector<int> out;
  for (auto* n = l.get_tail(); n != nullptr; n = n->prev) out.insert(out.begin(), n->value);
  return out;
}

int_list make(std::initializer_list<int> values) {
  int_list l;
  for (int v : values) l.add_tail(v);
  return l;
}

TEST(TemplateList, EndsInsertionAndRemoval) {
  int_list l;
  auto* only = l.add_head(1);
  EXPECT_EQ(l.get_head(), only);
  EXPECT_EQ(l.get_tail(), only);
  EXPECT_EQ(l.remove_head(), 1);
  EXPECT_EQ(l.get_head(), nullptr);
  EXPECT_EQ(l.get_tail(), nullptr);
  EXPECT_EQ(l.get_count(), 0);
  // Removing from an empty list throws instead of returning a default value, at either end.
  EXPECT_THROW(l.remove_head(), invalid_argument_exception);
  EXPECT_THROW(l.remove_tail(), invalid_argument_exception);

  l.insert_before(nullptr, 2);  // as add_head
  l.insert_after(nullptr, 4);   // as add_tail
  l.insert_before(l.get_tail(), 3);
  l.insert_after(l.get_tail(), 5);
  l.insert_before(l.get_head(), 1);
  EXPECT_EQ(l.get_count(), 5);
  EXPECT_EQ(forward(l), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(backward(l), forward(l));
  EXPECT_EQ(l.remove_tail(), 5);

  // remove_at takes the position by reference and moves it to the following node. Removing 1
  // leaves it on 2, the new head; removing the tail 4 leaves it null.
  int_list::node* position = l.get_head();
  l.remove_at(position);
  EXPECT_EQ(position, l.get_head());
  position = l.get_tail();
  l.remove_at(position);
  EXPECT_EQ(position, nullptr);
  l.remove_at(position);  // null: nothing
  EXPECT_EQ(forward(l), (std::vector<int>{2, 3}));
  EXPECT_EQ(backward(l), forward(l));
}

TEST(TemplateList, FindFromTheStartNodeItselfAndRemoval) {
  int_list l = make({7, 1, 7, 2, 7});
  auto* first = l.find(7);
  EXPECT_EQ(first, l.get_head());
  EXPECT_EQ(l.find(7, first), first);  // the start node itself is searched
  // Since the start node counts as a candidate, going on past a hit means passing its next node:
  // from index 1 the next 7 is at index 2.
  auto* second = l.find(7, first->next);
  EXPECT_EQ(second, l.find_index(2));
  EXPECT_EQ(l.find(9), nullptr);
  EXPECT_EQ(l.find_index(-1), nullptr);
  EXPECT_EQ(l.find_index(l.get_count()), nullptr);

  // The position is both the start of the search and its result. The 7 at index 2 goes and the
  // position lands on the 2 behind it. The 1 lies before that point, so the next call finds
  // nothing and sets the position to null.
  int_list::node* position = second;
  EXPECT_TRUE(l.remove_first(7, position));
  EXPECT_EQ(position->value, 2);
  EXPECT_FALSE(l.remove_first(1, position));
  EXPECT_EQ(position, nullptr);
  // The list is 7, 1, 2, 7 here. A count of 2 shows that the last 7 was still matched after the
  // head, where the argument was read, had gone.
  EXPECT_EQ(l.remove(l.get_head()->value), 2);  // the value read from a node that goes
  EXPECT_EQ(forward(l), (std::vector<int>{1, 2}));
  EXPECT_FALSE(l.add_unique(2));
  EXPECT_TRUE(l.add_unique(3));
  EXPECT_EQ(forward(l), (std::vector<int>{1, 2, 3}));

  int_list::node* walk = l.get_head();
  int sum = 0;
  while (walk != nullptr) sum += l.get_next(walk);
  EXPECT_EQ(sum, 6);
}

TEST(TemplateList, HeldPointersNullFindsNothing) {
  struct item : virtual object {};
  list<smart_pointer<item>> l;
  smart_pointer<item> a(adopt_new(new item));
  l.add_tail(a);
  l.add_tail(nullptr);
  EXPECT_EQ(a->get_ref_count(), 2);
  // A null element is stored at the tail, yet a search for null does not match it.
  EXPECT_EQ(l.find(smart_pointer<item>()), nullptr);
  EXPECT_EQ(l.find(a), l.get_head());
  smart_pointer<item> back = l.remove_head();
  EXPECT_EQ(a->get_ref_count(), 2);  // the reference went to the caller
  l.remove_all();
  EXPECT_EQ(l.get_count(), 0);
}

TEST(TemplateList, SpliceDetachAndChains) {
  int_list a = make({1, 2, 3});
  int_list b = make({10, 20});
  // A null position appends, and the node leaves its source list, so both counts change.
  b.splice(nullptr, a, a.find(2));
  EXPECT_EQ(forward(a), (std::vector<int>{1, 3}));
  EXPECT_EQ(backward(a), forward(a));
  EXPECT_EQ(forward(b), (std::vector<int>{10, 20, 2}));
  EXPECT_EQ(backward(b), forward(b));
  EXPECT_EQ(a.get_count(), 2);
  EXPECT_EQ(b.get_count(), 3);
  b.splice(b.get_head(), a, a.get_tail());
  EXPECT_EQ(forward(b), (std::vector<int>{3, 10, 20, 2}));

  // A chain of two detached nodes linked back as one block before the tail.
  int_list::node* x = b.detach(b.find(10));
  int_list::node* y = b.detach(b.find(20));
  EXPECT_EQ(x->next, nullptr);
  EXPECT_EQ(b.detach(nullptr), nullptr);
  // Detached nodes carry no links, so the chain is joined in both directions by hand. The splice
  // takes its first node and must count the whole chain: 3, 2 grows from two elements to four.
  x->next = y;
  y->prev = x;
  b.splice(b.get_tail(), x);
  EXPECT_EQ(forward(b), (std::vector<int>{3, 10, 20, 2}));
  EXPECT_EQ(backward(b), forward(b));
  EXPECT_EQ(b.get_count(), 4);
  // A detached node can go into another list; in an empty one it has to become head and tail at
  // once.
  int_list::node* z = b.detach(b.get_head());
  int_list empty;
  empty.splice(nullptr, z);
  EXPECT_EQ(forward(empty), (std::vector<int>{3}));
  EXPECT_EQ(empty.get_tail(), z);
}

TEST(TemplateList, CopyKeepsOrderSelfCopyChangesNothing) {
  int_list a = make({1, 2, 3});
  int_list b = make({9});
  b = a;
  EXPECT_EQ(forward(b), (std::vector<int>{1, 2, 3}));
  int_list& same = a;
  // Clearing the target before reading the source would lose all three values here.
  a = same;
  EXPECT_EQ(forward(a), (std::vector<int>{1, 2, 3}));
  b = int_list();
  EXPECT_EQ(b.get_count(), 0);
  int_list c(a);
  EXPECT_EQ(backward(c), (std::vector<int>{1, 2, 3}));
}

// A value whose copy fails on demand. The flag is copied too, before the throw.
struct throws_on_copy {
  throws_on_copy() = default;
  throws_on_copy(const throws_on_copy& other) : fail(other.fail) {
    if (fail) throw std::runtime_error("copy");
  }
  bool fail = false;
};

TEST(TemplateList, AFailedValueCopyLeavesTheListUnchanged) {
  list<throws_on_copy> l;
  l.add_tail(throws_on_copy());
  throws_on_copy bad;
  bad.fail = true;
  // The copy throws while the element is being added, so neither the count nor the end pointers
  // may have changed by then.
  EXPECT_THROW(l.add_head(bad), std::runtime_error);
  EXPECT_EQ(l.get_count(), 1);
  EXPECT_EQ(l.get_head(), l.get_tail());
}

TEST(TemplateList, DumpWritesALineBreakPerElementAtDepth) {
  int_list l = make({1, 2, 3});
  // Four line breaks: one ends the header line, and one follows for each of the three elements. At
  // depth 0 only the header is written.
  EXPECT_TRUE(ends_with(dump_text(l, 1), "with 3 elements\n\n\n\n")) << dump_text(l, 1);
  EXPECT_TRUE(ends_with(dump_text(l, 0), "with 3 elements\n")) << dump_text(l, 0);
  EXPECT_FALSE(ends_with(dump_text(l, 0), "elements\n\n"));
}

std::vector<void*> pointers(const pointer_list& l) {
  std::vector<void*> out;
  for (auto* n = l.get_head(); n != nullptr; n = n->next) out.push_back(n->value);
  return out;
}

TEST(PooledList, BlocksComeAndGoTogether) {
  int v[5];
  // Three nodes per block: the first three elements share one block and the fourth needs a second.
  pointer_list l(3);
  for (int i = 0; i < 3; ++i) l.add_tail(&v[i]);
  EXPECT_EQ(l.get_block_count(), 1);
  l.add_tail(&v[3]);
  EXPECT_EQ(l.get_block_count(), 2);
  EXPECT_EQ(l.remove_head(), &v[0]);
  EXPECT_EQ(l.remove_tail(), &v[3]);
  l.remove_at(l.get_head());
  EXPECT_EQ(l.get_block_count(), 2);  // released nodes wait for reuse
  // Taking out the last element gives back both blocks at once, not just the one that held it.
  l.remove_at(l.get_head());
  EXPECT_EQ(l.get_count(), 0);
  EXPECT_EQ(l.get_block_count(), 0);
  EXPECT_EQ(l.get_head(), nullptr);
  EXPECT_EQ(l.get_tail(), nullptr);
  EXPECT_THROW(l.remove_head(), invalid_argument_exception);
  EXPECT_THROW(l.remove_tail(), invalid_argument_exception);
  // Null is an error here, whereas the template list's remove_at ignores it.
  EXPECT_THROW(l.remove_at(nullptr), invalid_argument_exception);
}

// Unlike in the template list, the start node is skipped, so the last hit itself can be passed to
// find the next one.
TEST(PooledList, FindStartsAfterTheStartNodeAndFindsRepeats) {
  int v[3];
  pointer_list l;
  l.insert_before(nullptr, &v[1]);  // as add_head
  l.insert_after(nullptr, &v[0]);   // as add_tail
  // From v1, v0 this makes v1, v2, v0; the insertion before the tail then gives v1, v2, v1, v0.
  l.insert_after(l.get_head(), &v[2]);
  l.insert_before(l.get_tail(), &v[1]);
  EXPECT_EQ(l.get_count(), 4);
  EXPECT_EQ(pointers(l), (std::vector<void*>{&v[1], &v[2], &v[1], &v[0]}));
  auto* first = l.find(&v[1]);
  EXPECT_EQ(first, l.get_head());
  auto* second = l.find(&v[1], first);
  EXPECT_EQ(second, l.find_index(2));
  EXPECT_EQ(l.find(&v[1], second), nullptr);
  EXPECT_EQ(l.find_index(4), nullptr);
  EXPECT_EQ(l.find_index(-1), nullptr);
}

TEST(PooledList, AddingWholeListsKeepsTheirOrder) {
  int v[4];
  pointer_list a(2);
  a.add_tail(&v[2]);
  a.add_tail(&v[3]);
  pointer_list b;
  b.add_tail(&v[0]);
  b.add_tail(&v[1]);
  // The elements of b go in front as a block. Adding them one by one at the head, first to last,
  // would reverse them.
  a.add_head(&b);
  EXPECT_EQ(pointers(a), (std::vector<void*>{&v[0], &v[1], &v[2], &v[3]}));
  // The list is its own source: the copying has to stop at the original tail, or each appended
  // node would supply another one.
  b.add_tail(&b);
  EXPECT_EQ(pointers(b), (std::vector<void*>{&v[0], &v[1], &v[0], &v[1]}));
  // The cast selects the overload that takes a whole list; a null list throws, while a null
  // element may be stored.
  EXPECT_THROW(a.add_tail(static_cast<const pointer_list*>(nullptr)), invalid_argument_exception);
  EXPECT_THROW(a.add_head(static_cast<const pointer_list*>(nullptr)), invalid_argument_exception);
  EXPECT_EQ(a.get_count(), 4);
}

TEST(PooledList, DumpsPointersAndObjects) {
  // The list holds plain addresses: the element lives on the stack and is handed back by
  // remove_head as the same pointer.
  object_list l(4);
  object element;
  l.add_tail(&element);
  l.add_tail(nullptr);
  const std::string text = dump_text(l, 1);
  EXPECT_TRUE(ends_with(text, "\n\tNULL\n")) << text;
  EXPECT_NE(text.find("with 2 elements\n\ta "), std::string::npos) << text;
  EXPECT_TRUE(ends_with(dump_text(l, 0), "with 2 elements\n"));
  EXPECT_EQ(l.remove_head(), &element);

  pointer_list p;
  p.add_tail(nullptr);
  // A pointer list writes even a null element with a leading $, where the object list writes NULL.
  EXPECT_NE(dump_text(p, 1).find("with 1 elements\n\t$"), std::string::npos) << dump_text(p, 1);
}

}  // namespace
