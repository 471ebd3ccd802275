// Run-time type records: raw-name identity, texts, the shared creation mutex.
#include <gtest/gtest.h>

#include <typeinfo>

#include "containers/smart_pointer_array.h"
#include "object_model/type.h"
#include "text/id.h"
#include "text/string.h"

namespace {

// Two empty classes that serve only through their typeid, so that the records have distinct raw
// names.
struct first_kind {};
struct second_kind {};

TEST(type_record, records_of_one_class_are_equal_by_raw_name_only) {
  type a(typeid(first_kind)), b(typeid(first_kind)), other(typeid(second_kind));
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == b.get_raw_id());
  EXPECT_TRUE(a == typeid(first_kind));
  EXPECT_TRUE(a == string(typeid(first_kind).name()));
  EXPECT_TRUE(a != other);
  EXPECT_TRUE(a != typeid(second_kind));
  EXPECT_STREQ(a.raw_name(), typeid(first_kind).name());
  EXPECT_STREQ(a.name(), "(anonymous namespace)::first_kind");
  // Interned: the same text address for every record of the class.
  EXPECT_EQ(a.raw_name(), b.raw_name());

  // The readable name never takes part.
  type renamed(string(typeid(first_kind).name()), string("another name"));
  // Equal despite the other readable name, because both records carry the raw name of first_kind.
  EXPECT_TRUE(renamed == a);
}

TEST(type_record, default_record_is_the_null_id_and_matches_no_text) {
  type empty;
  EXPECT_TRUE(empty == id());
  EXPECT_EQ(empty.raw_name(), nullptr);
  EXPECT_EQ(empty.name(), nullptr);
  EXPECT_FALSE(empty == string(""));
  EXPECT_FALSE(empty == typeid(first_kind));
}

TEST(type_record, copies_share_the_creation_mutex_and_assignment_from_type_info_lets_go) {
  type original(typeid(first_kind));
  ::mutex* shared = original.get_creation_mutex();
  // A repeated call returns the same mutex and does not make a second one.
  EXPECT_EQ(original.get_creation_mutex(), shared);
  // A made-up address that is only stored and compared, so that copying the cached item can be
  // seen.
  auto* item = reinterpret_cast<factory_item_base*>(0x7000);
  original.set_cached_item(item);
  {
    type copy(original);
    EXPECT_EQ(copy.get_creation_mutex(), shared);
    EXPECT_EQ(copy.get_cached_item(), item);
    type assigned;
    assigned = copy;
    // Self-assignment must not give up the shared mutex before taking it again.
    assigned = assigned;
    EXPECT_EQ(assigned.get_creation_mutex(), shared);
  }
  // The copies released their references; the original's mutex lives on (ASan would see it).
  EXPECT_EQ(original.get_creation_mutex(), shared);
  // From here on shared must not be used: the record has let go of its mutex. The cached item
  // stays although the class has changed.
  original = typeid(second_kind);
  EXPECT_FALSE(original.has_creation_mutex());
  EXPECT_EQ(original.get_cached_item(), item);
  EXPECT_TRUE(original == typeid(second_kind));
}

}  // namespace

namespace {

TEST(type_record, create_ptra_gives_an_empty_unowned_array) {
  type record(typeid(first_kind));
  ptra* made = record.create_ptra();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->get_count(), 0);
  EXPECT_EQ(made->get_app(), nullptr);
  EXPECT_EQ(made->get_ref_count(), 1);
  EXPECT_FALSE(made->has_flag(object::flag_shared));
  // With a count of 1 and no shared mark, release would not free the array, so the caller owns it
  // and deletes it directly.
  delete made;
}

}  // namespace
