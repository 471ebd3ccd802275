// Arrays of counted handles: one reference per slot through growth, removal, insertion,
// swaps, copies and teardown.
#include <gtest/gtest.h>

#include <vector>

#include "containers/smart_pointer_array.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"

namespace {

// Records the order in which objects die.
std::vector<int>* g_deaths = nullptr;

// The destructor reports the number, so a test sees which items died, how often and in what order.
struct item : virtual object {
  explicit item(int n = 0) : number(n) {}
  ~item() override {
    if (g_deaths != nullptr) g_deaths->push_back(number);
  }
  int number;
};

// adopt_new returns the item with a count of 0, so the first slot or handle that takes it holds
// the only reference.
item* make(int n) { return adopt_new(new item(n)); }

struct array_test : ::testing::Test {
  // The list belongs to one test. TearDown runs after the arrays in the test body are gone and
  // unhooks the list before the fixture destroys it.
  void SetUp() override { g_deaths = &deaths; }
  void TearDown() override { g_deaths = nullptr; }
  std::vector<int> deaths;
};

}  // namespace

TEST_F(array_test, slots_hold_one_reference_each_and_set_size_zero_releases_in_order) {
  smart_pointer_array<item> items;
  item* a = make(1);
  items.add(a);
  // A second slot for the same item: its count becomes 2 and it must die only when both slots are
  // gone.
  items.add(items[0]);
  items.add(make(2));
  items.add_new();
  EXPECT_EQ(items.get_size(), 4);
  EXPECT_EQ(a->get_ref_count(), 2);
  EXPECT_TRUE(items[3].is_null());

  // Growth moves the slots without touching counts.
  for (int i = 0; i < 40; ++i) items.add_new();
  EXPECT_EQ(a->get_ref_count(), 2);

  items.set_size(0);
  // Item 1 sat in two slots yet appears once, before 2; the 41 empty slots release nothing.
  EXPECT_EQ(deaths, (std::vector<int>{1, 2}));
  EXPECT_EQ(items.get_data(), nullptr);
}

TEST_F(array_test, remove_takes_every_slot_holding_the_object_and_keeps_the_order) {
  smart_pointer_array<item> items;
  item* p = make(9);
  // This handle keeps the object alive through remove(), so its count can still be read: one here
  // and three slots make 4, then 1.
  smart_pointer<item> keep(p);
  items.add(p);
  items.add(make(1));
  items.add(p);
  items.add(make(2));
  items.add(p);
  EXPECT_EQ(p->get_ref_count(), 4);
  // The result is the number of slots taken out: 9 1 9 2 9 becomes 1 2.
  EXPECT_EQ(items.remove(p), 3);
  EXPECT_EQ(p->get_ref_count(), 1);
  ASSERT_EQ(items.get_size(), 2);
  EXPECT_EQ(items[0]->number, 1);
  EXPECT_EQ(items[1]->number, 2);
  EXPECT_EQ(items.remove(static_cast<item*>(nullptr)), 0);
}

TEST_F(array_test, index_errors_and_insertion_past_the_end) {
  smart_pointer_array<item> items;
  items.add(make(1));
  // With one slot, index 1 is already past the end. remove_at and insert_at report a bad index as
  // an invalid argument, element_at as out of bounds.
  EXPECT_THROW(items.remove_at(1), invalid_argument_exception);
  EXPECT_THROW(items.remove_at(-1), invalid_argument_exception);
  EXPECT_THROW(items.element_at(1), index_out_of_bounds);
  EXPECT_THROW(items.insert_at(-1, smart_pointer<item>()), invalid_argument_exception);

  // Two empty slots before the inserted handle.
  items.insert_at(3, make(4));
  ASSERT_EQ(items.get_size(), 4);
  EXPECT_TRUE(items[1].is_null());
  EXPECT_TRUE(items[2].is_null());
  EXPECT_EQ(items[3]->number, 4);
  EXPECT_EQ(items[3]->get_ref_count(), 1);

  // Inserting inside moves the tail up; nothing is released.
  items.insert_at(0, make(0));
  EXPECT_EQ(items[0]->number, 0);
  EXPECT_EQ(items[1]->number, 1);
  // Item 4 moved from slot 3 to slot 4 and its count is still 1.
  EXPECT_EQ(items[4]->get_ref_count(), 1);
  EXPECT_TRUE(deaths.empty());
  items.remove_at(1);
  EXPECT_EQ(deaths, (std::vector<int>{1}));
}

TEST_F(array_test, swap_keeps_counts_and_a_shared_object_alive) {
  smart_pointer_array<item> items;
  item* shared = make(5);
  items.add(shared);
  items.add(shared);
  items.add(make(6));
  // Two slots with one object, then a slot with itself: neither may let the count drift or reach
  // zero on the way.
  items.swap(0, 1);
  items.swap(1, 1);
  EXPECT_EQ(shared->get_ref_count(), 2);
  items.swap(0, 2);
  EXPECT_EQ(items[0]->number, 6);
  EXPECT_EQ(items[2].get(), shared);
  EXPECT_EQ(shared->get_ref_count(), 2);
  EXPECT_TRUE(deaths.empty());
}

TEST_F(array_test, copies_append_and_assignment_count_every_slot) {
  smart_pointer_array<item> items;
  items.add(make(1));
  items.add(make(2));
  {
    smart_pointer_array<item> copy(items);
    // The array is a counted object itself. A copy starts with its own count and adds a reference
    // only to each item.
    EXPECT_EQ(copy.get_ref_count(), 1);
    EXPECT_EQ(copy[0].get(), items[0].get());
    EXPECT_EQ(items[0]->get_ref_count(), 2);
    copy.append(items);
    EXPECT_EQ(copy.get_size(), 4);
    // One reference from items and two from copy, which now lists each item twice.
    EXPECT_EQ(items[1]->get_ref_count(), 3);

    smart_pointer_array<item> assigned;
    assigned.add(make(3));
    assigned = items;
    EXPECT_EQ(deaths, (std::vector<int>{3}));
    // One from items, two from copy and one from assigned. Item 3 died because its only slot was
    // replaced.
    EXPECT_EQ(items[0]->get_ref_count(), 4);
    // Self-assignment must not empty the array before reading from it.
    assigned = assigned;
    EXPECT_EQ(assigned.get_size(), 2);

    // copy shrinks: the cut slots are released.
    smart_pointer_array<item> one;
    one.add(items[1]);
    copy.copy(one);
    EXPECT_EQ(copy.get_size(), 1);
    // Both of copy's slots for item 1 were released, so 4 drops to 2: items and assigned.
    EXPECT_EQ(items[0]->get_ref_count(), 2);
  }
  EXPECT_EQ(items[0]->get_ref_count(), 1);
  EXPECT_EQ(items[1]->get_ref_count(), 1);

  ptra objects;
  objects.add(items[0].get());
  EXPECT_EQ(items[0]->get_ref_count(), 2);
  objects.remove_all();
  EXPECT_EQ(items[0]->get_ref_count(), 1);
}

TEST_F(array_test, add_new_created_uses_the_factory_and_stays_empty_without_a_registration) {
  struct made_here : virtual object {
    explicit made_here(quelm::application* app) : object(app) {}
  };
  // This type is never registered, so creation yields nothing, but the slot is added all the same.
  struct nothing_here : virtual object {};
  smart_pointer_array<nothing_here> none;
  EXPECT_TRUE(none.add_new_created().is_null());
  EXPECT_EQ(none.get_size(), 1);

  // Registration has to come before add_new_created, which asks the factory for the object.
  default_factory().set_creatable<made_here>();
  smart_pointer_array<made_here> some;
  // The reference returned is the new slot itself, and that slot holds the object's only
  // reference.
  smart_pointer<made_here>& slot = some.add_new_created();
  ASSERT_TRUE(slot.is_set());
  EXPECT_EQ(slot->get_ref_count(), 1);
}
