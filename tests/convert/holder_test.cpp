// Tests of the thread and process holders and of object class names.
#include "containers/holder.h"

#include <gtest/gtest.h>

#include <thread>

#include "object_model/object.h"

namespace sample_area {
class session : virtual public object {};
}  // namespace sample_area

namespace {

TEST(ThreadLocalSlot, EachThreadSeesItsOwnValue) {
  thread_local_slot slot;
  int here = 1;
  int there = 2;
  EXPECT_EQ(slot.get(), nullptr);
  slot.set(&here);
  void* seen_before = &here;
  void* seen_after = &here;
  std::thread([&] {
    seen_before = slot.get();
    slot.set(&there);
    seen_after = slot.get();
  }).join();
  EXPECT_EQ(seen_before, nullptr);
  EXPECT_EQ(seen_after, &there);
  EXPECT_EQ(slot.get(), &here);
}

TEST(ThreadText, FirstAccessIsEmptyAndThreadsAreSeparate) {
  std::thread([] {
    string* text = thread_text();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->is_empty());
    EXPECT_EQ(thread_text(), text);  // the same block on the next access
    set_thread_text("main's text");
  }).join();

  string other_seen("unset");
  std::thread([&] {
    other_seen = get_thread_text();
    set_thread_text("second thread");
    EXPECT_EQ(get_thread_text(), "second thread");
    set_thread_text(nullptr);
    EXPECT_TRUE(thread_text()->is_empty());
  }).join();
  EXPECT_TRUE(other_seen.is_empty());
}

TEST(GlobalStringTable, MadeOnceAndTornDownOnce) {
  const char* texts[global_string_table_size] = {"xml", "version", nullptr};
  string* table = init_global_string_table(texts);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], "xml");
  EXPECT_EQ(table[1], "version");
  EXPECT_TRUE(table[2].is_empty());
  const char* others[global_string_table_size] = {"other"};
  EXPECT_EQ(init_global_string_table(others), table);  // an existing table stays
  EXPECT_EQ(table[0], "xml");

  term_global_string_table();
  EXPECT_EQ(global_string_table(), nullptr);
  term_global_string_table();  // nothing left to destroy
  EXPECT_EQ(global_string_table(), nullptr);
}

TEST(ObjectTypeName, GivesTheQualifiedDynamicClassName) {
  sample_area::session s;
  const object& as_base = s;
  EXPECT_EQ(object_type_name(as_base), "sample_area::session");
}

}  // namespace
