// Counted handles: adoption, assignment, release, comparisons and exclusive deletion.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "containers/smart_pointer.h"

namespace {

// The death counter lives outside the object, so it can be read after the object is gone.
struct counted : virtual object {
  explicit counted(int* deaths = nullptr) : m_deaths(deaths) {}
  ~counted() override {
    if (m_deaths != nullptr) ++*m_deaths;
  }
  int value = 0;
  int* m_deaths;
};

struct derived_counted : counted {
  using counted::counted;
};

struct other_base : virtual object {
  int filler = 0;
};
// The virtual base leaves one object part, and so one count, for both sides. The two bases lie at
// different addresses, so comparisons must convert pointers and not compare raw addresses.
struct two_bases : other_base, counted {};

// An object whose release throws, to show a handle never lets it out.
struct throwing_release : virtual object {
  int64 release() override { throw std::runtime_error("release"); }
};

}  // namespace

TEST(smart_pointer, adopted_object_lives_exactly_as_long_as_its_handles) {
  int deaths = 0;
  // Adoption sets the count to 0 and marks the object shared; the first handle makes it 1 and the
  // release that brings it back to 0 deletes it.
  counted* raw = adopt_new(new counted(&deaths));
  EXPECT_EQ(raw->get_ref_count(), 0);
  EXPECT_TRUE(raw->has_flag(object::flag_shared));
  {
    smart_pointer<counted> first(raw);
    EXPECT_EQ(raw->get_ref_count(), 1);
    smart_pointer<counted> second(first);
    EXPECT_EQ(raw->get_ref_count(), 2);
    // A move hands the reference over: the count stays 2 and the source is left null.
    smart_pointer<counted> third(std::move(second));
    EXPECT_TRUE(second.is_null());
    EXPECT_EQ(raw->get_ref_count(), 2);
    // release() returns the count that remains, here the one held by third.
    EXPECT_EQ(first.release(), 1);
    EXPECT_TRUE(first.is_null());
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(smart_pointer, assignment_keeps_counts_for_the_same_object_and_releases_the_old) {
  int deaths = 0;
  smart_pointer<counted> a(adopt_new(new counted(&deaths)));
  smart_pointer<counted> b(adopt_new(new counted(&deaths)));
  counted* pa = a.get();
  // Releasing the old pointer before counting the new one would take the count from 1 to 0 and
  // delete the object being assigned.
  a = a;
  a = pa;
  EXPECT_EQ(pa->get_ref_count(), 1);

  // Move-assigning a into b releases b's object once; a's count is unchanged.
  b = std::move(a);
  EXPECT_EQ(deaths, 1);
  EXPECT_TRUE(a.is_null());
  EXPECT_EQ(b.get(), pa);
  EXPECT_EQ(pa->get_ref_count(), 1);

  smart_pointer<counted> c;
  c = b;
  EXPECT_EQ(pa->get_ref_count(), 2);
  c = nullptr;
  EXPECT_TRUE(c.is_null());
  EXPECT_EQ(pa->get_ref_count(), 1);
  b = static_cast<counted*>(nullptr);
  EXPECT_EQ(deaths, 2);
}

TEST(smart_pointer, release_and_detach_report_counts_and_swallow_exceptions) {
  smart_pointer<counted> empty;
  // -1 means there was no count to report: the handle was empty, or the object's release threw.
  EXPECT_EQ(empty.release(), -1);

  throwing_release* thrower = adopt_new(new throwing_release);
  {
    smart_pointer<throwing_release> handle(thrower);
    // The handle is cleared even though the release failed, so its destructor does not try a
    // second time.
    EXPECT_EQ(handle.release(), -1);
    EXPECT_TRUE(handle.is_null());
    smart_pointer<throwing_release> again(thrower);
    again = static_cast<throwing_release*>(nullptr);  // must not throw either
  }  // and neither does a destructor
  // The overridden release never lowers the count or deletes, so the test has to free the object
  // itself.
  delete thrower;

  int deaths = 0;
  smart_pointer<counted> handle(adopt_new(new counted(&deaths)));
  // detach() gives up the pointer without releasing it, so the caller now owns that reference.
  // With the one from add_ref, two releases are needed before the object dies.
  counted* p = handle.detach();
  EXPECT_TRUE(handle.is_null());
  EXPECT_EQ(p->get_ref_count(), 1);
  EXPECT_EQ(add_ref(p), 2);
  EXPECT_EQ(add_ref(static_cast<counted*>(nullptr)), -1);
  p->release();
  p->release();
  EXPECT_EQ(deaths, 1);
}

TEST(smart_pointer, comparisons_with_pointers_null_and_bases) {
  smart_pointer<counted> empty;
  counted* null_value = nullptr;
  // An empty handle does not equal a typed null pointer, only nullptr; test emptiness with nullptr
  // or is_null().
  EXPECT_FALSE(empty == null_value);
  EXPECT_TRUE(empty == nullptr);
  EXPECT_FALSE(empty != nullptr);

  smart_pointer<two_bases> both(adopt_new(new two_bases));
  two_bases* p = both.get();
  EXPECT_TRUE(both == p);
  EXPECT_TRUE(p == both);
  EXPECT_TRUE(both != nullptr);
  // Through a base: the cast or the held object's part of that base.
  EXPECT_TRUE(both == static_cast<other_base*>(p));
  EXPECT_TRUE(both == static_cast<counted*>(p));
  EXPECT_TRUE(both == static_cast<object*>(p));
  other_base unrelated;
  EXPECT_FALSE(both == &unrelated);

  EXPECT_EQ(both.cast<counted>(), static_cast<counted*>(p));
  EXPECT_EQ(smart_pointer<counted>().cast<two_bases>(), nullptr);
}

TEST(smart_pointer, conversions_from_object_and_derived_handles) {
  int deaths = 0;
  smart_pointer<derived_counted> derived(adopt_new(new derived_counted(&deaths)));
  smart_pointer<counted> base(derived);
  EXPECT_EQ(base.get(), derived.get());
  EXPECT_EQ(derived->get_ref_count(), 2);

  object* as_object = derived.get();
  // A handle built from an object pointer casts down to its own type. It takes a reference if the
  // cast succeeds and is empty otherwise, so the count is 3 after both attempts, not 4.
  smart_pointer<derived_counted> back(as_object);
  EXPECT_EQ(back.get(), derived.get());
  smart_pointer<other_base> not_one(as_object);
  EXPECT_TRUE(not_one.is_null());
  EXPECT_EQ(derived->get_ref_count(), 3);

  smart_pointer<counted> empty_source_copy{smart_pointer<derived_counted>()};
  EXPECT_TRUE(empty_source_copy.is_null());
  base.release();
  back.release();
  derived.release();
  EXPECT_EQ(deaths, 1);
}

TEST(smart_pointer, never_adopted_objects_survive_balanced_counting) {
  int deaths = 0;
  // An object that was not adopted starts with a count of 1, not 0. The handle takes it to 2 and
  // back to 1, so a local object is never deleted by its handles.
  counted member(&deaths);
  {
    smart_pointer<counted> handle(&member);
    EXPECT_EQ(member.get_ref_count(), 2);
  }
  EXPECT_EQ(member.get_ref_count(), 1);
  EXPECT_EQ(deaths, 0);
}

TEST(smart_pointer, delete_and_null_nulls_the_variable_before_the_destructor_runs) {
  counted* none = nullptr;
  delete_and_null(none);
  EXPECT_EQ(none, nullptr);

  // Static because a member function of a local struct cannot use the enclosing function's
  // automatic variables.
  static bool seen_null = false;
  struct recorder : virtual object {
    recorder** variable = nullptr;
    ~recorder() override { seen_null = *variable == nullptr; }
  };
  recorder* owned = new recorder;
  // The object knows the address of the very variable that is passed to delete_and_null, so its
  // destructor can look at it.
  owned->variable = &owned;
  delete_and_null(owned);
  EXPECT_EQ(owned, nullptr);
  EXPECT_TRUE(seen_null);
}
