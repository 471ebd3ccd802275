// Tests of the thread and process holders and of object class names.
#include "containers/holder.h"

#include <gtest/gtest.h>

#include <thread>

#include "object_model/object.h"

namespace sample_area {
// Placed in a named namespace so that the expected name has a qualifier to show.
class session : virtual public object {};
}  // namespace sample_area

namespace {

TEST(ThreadLocalSlot, EachThreadSeesItsOwnValue) {
  thread_local_slot slot;
  int here = 1;
  int there = 2;
  EXPECT_EQ(slot.get(), nullptr);
  slot.set(&here);
  // Both start non-null, so the null expected in seen_before can only come from the thread's own
  // read. The join ends the thread before the locals captured by reference are read again.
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

  // Starts non-empty, so an empty result shows that the new thread saw neither this text nor the
  // one the first thread left behind.
  string other_seen("unset");
  std::thread([&] {
    other_seen = get_thread_text();
    set_thread_text("second thread");
    EXPECT_EQ(get_thread_text(), "second thread");
    // Null clears the text, yet thread_text() must still give a string that can be read.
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
  // The entries after "other" are null, as an array initializer fills the rest with zeros.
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
  // The static type is only object here, so the name has to come from the dynamic type.
  const object& as_base = s;
  EXPECT_EQ(object_type_name(as_base), "sample_area::session");
}

}  // namespace

#include "containers/scalar_source.h"

namespace {

// Accepts 0 to 10 and starts at 5, so a refused value (still 5) can be told from one clamped to
// the maximum (10).
struct volume_source : scalar_source {
  int64 value = 5;
  void set_scalar(int32, int64 v, int64 extra) override {
    value = v;
    EXPECT_EQ(extra, 0);
  }
  int64 get_scalar_minimum(int32) const override { return 0; }
  int64 get_scalar(int32) const override { return value; }
  int64 get_scalar_maximum(int32) const override { return 10; }
};

// last starts at -1, outside the source's range, so it can't be mistaken for an announced value.
struct counting_listener : scalar_listener {
  int notices = 0;
  int64 last = -1;
  void on_set_scalar(scalar_source*, int32 id, int64 v, int64) override {
    ++notices;
    last = v;
    EXPECT_EQ(id, 7);
  }
};

TEST(ScalarAssignment, InRangeValuesAreSetAndAnnouncedOnce) {
  volume_source source;
  counting_listener listener;
  source.m_plistener = &listener;
  scalar<int64> s(&source, 7);

  // A value out of range is dropped whole: the source isn't set and the listener isn't called.
  s = 11;  // above the maximum
  EXPECT_EQ(source.value, 5);
  EXPECT_EQ(listener.notices, 0);
  s = 10;  // the maximum itself
  EXPECT_EQ(s.get(), 10);
  EXPECT_EQ(listener.notices, 1);
  EXPECT_EQ(listener.last, 10);

  // Id 0 counts as unbound even with a source, and a scalar without a source has nowhere to write.
  // Both assignments must do nothing, so the value stays 10 and the notice count stays 1.
  scalar<int64> unbound(&source, 0);
  unbound = 3;
  scalar<int64> no_source;
  no_source = 3;
  EXPECT_EQ(source.value, 10);
  EXPECT_EQ(listener.notices, 1);
}

}  // namespace
