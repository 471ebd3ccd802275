// Growth, index operations, element policies and relocation of the array family.
#include "containers/array.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "object_model/exception/dump_context.h"
#include "text/string.h"
#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"

namespace {

// Checks the array family through its public calls: how capacity follows size, which arguments are
// refused, and whether elements survive moves within and between buffers. Helpers turn array state
// into standard vectors and strings, so one comparison covers a whole sequence. The typed tests
// run one body over two string types, and a self-pointing element exposes bytewise moves. Many
// expectations depend on the capacity left by earlier calls, so the number and order of calls in a
// test matter.
std::vector<int> capacities_while_adding(int count, int grow_by = 0) {
  raw_array<int> a;
  // Size 0 stores the step while the array is still empty, so the first add already allocates by
  // it.
  if (grow_by != 0) a.set_size(0, grow_by);
  std::vector<int> seen;
  for (int i = 0; i < count; ++i) {
    a.add(i);
    if (seen.empty() || seen.back() != a.get_capacity()) seen.push_back(a.get_capacity());
  }
  return seen;
}

template <class A>
std::vector<typename A::BASE_TYPE> contents(const A& a) {
  return std::vector<typename A::BASE_TYPE>(a.get_data(), a.get_data() + a.get_size());
}

// Element tests run over the framework string (moved bytewise) and std::string (moved with
// its move constructor): both paths of insertion, removal and growth.
template <class S>
class ArrayOfStrings : public ::testing::Test {
public:
  static std::vector<std::string> texts(const array<S>& a) {
    std::vector<std::string> out;
    for (int i = 0; i < a.get_size(); ++i) out.emplace_back(a[i].c_str());
    return out;
  }
};
using string_types = ::testing::Types<string, std::string>;
TYPED_TEST_SUITE(ArrayOfStrings, string_types);

TEST(ArrayGrowth, AddingOneAtATimeGrowsBy4ThenDoublesThenBy1024) {
  // Each growth adds the current size, held between 4 and 1024: 1 + 4 = 5, 5 + 5 = 10, 640 + 640 =
  // 1280, then 1280 + 1024 = 2304. Element 3329 is the first that 3328 slots cannot hold, so the
  // list ends at 4352.
  EXPECT_EQ(capacities_while_adding(3329),
            (std::vector<int>{1, 5, 10, 20, 40, 80, 160, 320, 640, 1280, 2304, 3328, 4352}));
}

TEST(ArrayGrowth, GrowByStepIsUsedForFirstAllocationAndEveryGrowth) {
  EXPECT_EQ(capacities_while_adding(40, 16), (std::vector<int>{16, 32, 48}));
  raw_array<int> a;
  // The first allocation takes the larger of size and step, 16 rather than 3. The later request
  // for 100 exceeds 16 + 16 = 32, so the step no longer decides.
  a.set_size(3, 16);
  EXPECT_EQ(a.get_capacity(), 16);
  a.set_size(100);
  EXPECT_EQ(a.get_capacity(), 100);  // jumps straight to the new size when that is further
  raw_array<int> b;
  b.set_size(10);
  EXPECT_EQ(b.get_capacity(), 10);
  EXPECT_EQ(b.set_size(10, 7), 10);  // the step is stored even when the size stays
  EXPECT_EQ(b.get_grow_by(), 7);
}

TEST(ArrayGrowth, SetSizeToZeroFreesTheBufferAndShrinkingKeepsIt) {
  array<std::string> a;
  EXPECT_EQ(a.set_size(0), 0);
  EXPECT_EQ(a.get_data(), nullptr);
  a.set_size(5);
  a[4] = "x";
  // set_size returns the size before the call. The buffer of 5 stays, so the next set_size(5)
  // reuses the slot that held "x".
  EXPECT_EQ(a.set_size(2), 5);
  EXPECT_EQ(a.get_capacity(), 5);
  a.set_size(5);
  EXPECT_EQ(a[4], "");  // regrown slots are fresh default elements
  EXPECT_EQ(a.set_size(0), 5);
  EXPECT_EQ(a.get_data(), nullptr);
  EXPECT_EQ(a.get_capacity(), 0);

}

// Slots regrown within the capacity: zero clears them, nodef and sys leave their bytes.
template <class A>
int regrown_slot() {
  A a;
  a.set_size(4);
  // The 99 goes into a slot that the shrink drops. Capacity stays 4, so growing back exposes the
  // same memory and shows what the policy did to it.
  a[3] = 99;
  a.set_size(1);
  a.set_size(4);
  return a[3];
}

TEST(ArrayGrowth, PoliciesFillRegrownSlotsAsTabled) {
  // The extra parentheses keep the macro from splitting its argument at the template commas.
  EXPECT_EQ((regrown_slot<raw_array<int, const int&, allocator::zero>>()), 0);
  EXPECT_EQ((regrown_slot<raw_array<int, const int&, allocator::nodef>>()), 99);
  EXPECT_EQ((regrown_slot<array<int, const int&, allocator::sys>>()), 99);
  raw_array<int, const int&, allocator::zero> z;
  z.add_new(3);
  EXPECT_EQ(*z.add_new(), 0);
  EXPECT_EQ(z.get_size(), 4);
}

TEST(ArrayGrowth, NegativeSizeThrowsAndChangesNothing) {
  raw_array<int> a;
  a.add(1);
  EXPECT_THROW(a.set_size(-1, 8), invalid_argument_exception);
  // The refused call also carried a step of 8; finding 0 here shows that the size is checked
  // before the step is stored.
  EXPECT_EQ(a.get_grow_by(), 0);
  EXPECT_EQ(a.get_size(), 1);
}

struct record40 {
  char bytes[40];
};
struct record16 {
  long long a, b;
};

TEST(ArrayGrowth, ElementLimitIsUintMaxOverElementSize) {
  EXPECT_EQ(array_core::element_limit(sizeof(int)), 1073741823u);
  EXPECT_EQ(array_core::element_limit(sizeof(record16)), 268435455u);
  EXPECT_EQ(array_core::element_limit(sizeof(record40)), 107374182u);
  // Sizes are computed in 64 bits: the first request past the limit is refused, not wrapped
  // into a tiny block.
  raw_array<int> ints;
  // 1073741824 * 4 is exactly 2^32, which 32-bit arithmetic would cut to 0 bytes.
  EXPECT_THROW(ints.set_size(1073741824), memory_exception);
  EXPECT_EQ(ints.get_data(), nullptr);
  raw_array<record40> records;
  // 107374183 * 40 = 4294967320, which 32-bit arithmetic would cut to 24 bytes. The request is
  // repeated below with a live buffer, whose size must survive the failure.
  EXPECT_THROW(records.set_size(107374183), memory_exception);
  records.set_size(1);
  EXPECT_THROW(records.set_size(107374183), memory_exception);
  EXPECT_EQ(records.get_size(), 1);
}

TEST(ArrayGrowth, CapacityPastTheSignedRangeThrowsInvalidArgument) {
  raw_array<unsigned char> a;
  a.set_size(1);
  // The size does not change, so only the step is stored. The next growth would need a capacity of
  // 1 + INT_MAX, which an int cannot hold.
  a.set_size(1, INT_MAX);
  EXPECT_THROW(a.set_size(2), invalid_argument_exception);
  EXPECT_EQ(a.get_capacity(), 1);
}

TEST(ArrayIndex, BoundsCheckedAccessThrowsIndexOutOfBounds) {
  raw_array<int> a;
  EXPECT_THROW(a.last(), index_out_of_bounds);
  a.add(5);
  EXPECT_EQ(a.element_at(0), 5);
  EXPECT_EQ(a.last(), 5);
  EXPECT_THROW(a.element_at(1), index_out_of_bounds);
  EXPECT_THROW(a.element_at(-1), index_out_of_bounds);
  EXPECT_EQ(a.from_end(-1), 0);
}


TYPED_TEST(ArrayOfStrings, InsertAtBeyondTheEndLeavesDefaultElementsBefore) {
  array<TypeParam> a;
  a.add("a");
  // Index 4 on an array of one element creates slots 1 to 3 as well; the result is the index of
  // the inserted element.
  EXPECT_EQ(a.insert_at(4, "z"), 4);
  EXPECT_EQ(this->texts(a), (std::vector<std::string>{"a", "", "", "", "z"}));
  a.insert_at(1, "b");
  a.insert_at(0, "0");
  EXPECT_EQ(this->texts(a), (std::vector<std::string>{"0", "a", "b", "", "", "", "z"}));
  EXPECT_THROW(a.insert_at(-1, "x"), invalid_argument_exception);
  EXPECT_THROW(a.set_at_grow(-1, "x"), invalid_argument_exception);
  EXPECT_THROW(a.element_at_grow(-1), invalid_argument_exception);
  a.element_at_grow(8) = "g";
  EXPECT_EQ(a.get_size(), 9);
}

TYPED_TEST(ArrayOfStrings, AppendToItselfDoublesAndCopyFromItselfDoesNothing) {
  array<TypeParam> a;
  a.add("p");
  a.add("q");
  // Source and destination share one size, so the count to append must be fixed before that size
  // changes. The result, 2, is the index of the first appended element.
  EXPECT_EQ(a.append(a), 2);
  EXPECT_EQ(this->texts(a), (std::vector<std::string>{"p", "q", "p", "q"}));
  a.copy(a);
  EXPECT_EQ(a.get_size(), 4);
  array<TypeParam> b(a);
  EXPECT_EQ(this->texts(b), this->texts(a));
  b = array<TypeParam>();
  EXPECT_EQ(b.get_size(), 0);
}

// A value that refers to an element of the array stays valid while the array grows or shifts.
TYPED_TEST(ArrayOfStrings, AddingAnElementOfTheArrayItselfSurvivesGrowth) {
  array<TypeParam> a;
  // Forty characters exceed the inline buffer of common std::string implementations, so the text
  // sits on the heap and a stale reference is more likely to show.
  a.add(TypeParam(std::string(40, 'a').c_str()));
  // The argument refers into the buffer being replaced: growth happens at sizes 1, 5 and 10 during
  // this loop.
  for (int i = 0; i < 12; ++i) a.add(a[0]);
  a.insert_at(0, a[a.get_size() - 1]);
  // Index 20 needs 21 slots while the capacity is 20, so this call reallocates too. Slots 14 to 19
  // become default elements and are left out of the checks below.
  a.set_at_grow(20, a[1]);
  for (int i = 0; i <= 13; ++i) EXPECT_EQ(std::string(a[i].c_str()), std::string(40, 'a'));
  EXPECT_EQ(std::string(a[20].c_str()), std::string(40, 'a'));
}

TYPED_TEST(ArrayOfStrings, PopSwapAndClear) {
  array<TypeParam> a;
  EXPECT_THROW(a.pop(), invalid_argument_exception);
  a.add("x");
  a.add("y");
  a.swap(0, 1);
  EXPECT_EQ(std::string(a.pop().c_str()), "x");
  EXPECT_EQ(a.get_size(), 1);
  // Removing the last element leaves size 0 with a buffer, the one state in which clear has
  // nothing to count and frees nothing.
  a.remove_at(0);
  EXPECT_EQ(a.clear(), 0);  // empty: keeps its buffer
  EXPECT_NE(a.get_data(), nullptr);
  a.add("z");
  EXPECT_EQ(a.clear(), 1);
  EXPECT_EQ(a.get_data(), nullptr);
}

TEST(ArrayIndex, RemoveAtRuns) {
  raw_array<int> a;
  for (int i = 0; i < 5; ++i) a.add(i);
  EXPECT_EQ(a.remove_at(2, 0), 2);
  EXPECT_EQ(a.get_size(), 5);
  EXPECT_THROW(a.remove_at(5), invalid_argument_exception);
  EXPECT_THROW(a.remove_at(-1), invalid_argument_exception);
  EXPECT_THROW(a.remove_at(1, -1), invalid_argument_exception);
  // 1 + INT_MAX overflows an int, so a plain check of index + count against the size could let
  // this through.
  EXPECT_THROW(a.remove_at(1, INT_MAX), invalid_argument_exception);
  a.remove_at(1, 2);
  EXPECT_EQ(contents(a), (std::vector<int>{0, 3, 4}));
  const int capacity = a.get_capacity();
  // Unlike set_size(0), removing the whole run keeps the buffer for reuse.
  a.remove_at(0, a.get_size());
  EXPECT_EQ(a.get_size(), 0);
  EXPECT_EQ(a.get_capacity(), capacity);
  EXPECT_NE(a.get_data(), nullptr);
}



TEST(ArrayCopy, MoveAssignmentTakesTheBufferAndEmptiesTheSource) {
  raw_array<int> a, b;
  a.set_size(3, 9);
  int* data = a.get_data();
  // Gives the target a buffer of its own, so the assignment has something to replace.
  b.add(1);
  b = std::move(a);
  EXPECT_EQ(b.get_data(), data);
  EXPECT_EQ(b.get_size(), 3);
  EXPECT_EQ(b.get_grow_by(), 9);
  EXPECT_EQ(a.get_data(), nullptr);
  EXPECT_EQ(a.get_size(), 0);
  EXPECT_EQ(a.get_capacity(), 0);
}

TEST(ArrayCopy, CopyElementsRefusesANullRange) {
  int d[2] = {0, 0};
  const int s[2] = {1, 2};
  // A null range is accepted only with a count of 0. Otherwise the result points one past the last
  // element written, as d + 2 shows below.
  EXPECT_EQ(copy_elements<int>(nullptr, nullptr, 0), nullptr);
  EXPECT_THROW(copy_elements<int>(nullptr, s, 2), invalid_argument_exception);
  EXPECT_THROW(copy_elements<int>(d, nullptr, 2), invalid_argument_exception);
  EXPECT_EQ(copy_elements(d, s, 2), d + 2);
  EXPECT_EQ(d[1], 2);
}


// Holds a pointer to itself: moving it bytewise would leave the pointer at the old copy.
struct self_pointing {
  self_pointing() : self(this) {}
  // The copy points to itself and not to o.self, which would be the address of the source.
  self_pointing(const self_pointing& o) : self(this), value(o.value) {}
  self_pointing& operator=(const self_pointing& o) {
    value = o.value;
    return *this;
  }
  // Catches an object destroyed at another address than the one it was constructed at, even if no
  // test looks at that element.
  ~self_pointing() { EXPECT_EQ(self, this); }
  bool intact() const { return self == this; }
  self_pointing* self;
  int value = 0;
};

TEST(ArrayRelocation, TypesWithSelfPointersAreMovedNotCopiedBytewise) {
  static_assert(!is_bitwise_relocatable_v<self_pointing>);
  static_assert(is_bitwise_relocatable_v<int> && is_bitwise_relocatable_v<string> && is_bitwise_relocatable_v<id>);
  array<self_pointing> a;
  for (int i = 0; i < 30; ++i) {
    self_pointing s;
    s.value = i;
    a.add(s);
  }
  a.insert_at(3, a[7]);
  // The copy of element 7 sits at index 3 and dropping two in front brings it to index 1; 30 + 1 -
  // 2 leaves 29.
  a.remove_at(0, 2);
  ASSERT_EQ(a.get_size(), 29);
  EXPECT_EQ(a[1].value, 7);
  for (int i = 0; i < a.get_size(); ++i) EXPECT_TRUE(a[i].intact()) << i;
}

TEST(ArrayIterator, IteratesInIndexOrderAndStopsAtTheSize) {
  raw_array<int> a, b;
  EXPECT_TRUE(a.begin() == a.end());
  EXPECT_FALSE(a.begin() == b.begin());  // different arrays never compare equal
  for (int i = 0; i < 3; ++i) a.add(i * 10);
  std::vector<int> seen;
  for (int* p : a) seen.push_back(*p);
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 20}));
  auto it = a.end();
  // Advancing at the end must leave the index at 3, or the iterator would no longer equal end().
  ++it;
  EXPECT_EQ(it.m_i, 3);
  EXPECT_TRUE(it == a.end());
}

std::string dump_text(const object& o, int depth) {
  // The recorder must exist before dump runs, since it supplies the text read afterwards.
  platform::debug_recorder recorder;
  dump_context context;
  context.set_depth(depth);
  o.dump(context);
  // The debug output writes line breaks as CR LF.
  std::string text = recorder.text();
  // Erasing one character at the match removes the CR and keeps the LF, so each pass leaves one
  // pair fewer.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ArrayDump, WritesTheCountAndOneMoreLineBreakAtDepth) {
  raw_array<int> a;
  for (int i = 0; i < 3; ++i) a.add(i);
  EXPECT_TRUE(ends_with(dump_text(a, 0), "with 3 elements\n")) << dump_text(a, 0);
  EXPECT_TRUE(ends_with(dump_text(a, 1), "with 3 elements\n\n")) << dump_text(a, 1);
}

}  // namespace
