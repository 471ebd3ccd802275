// Signal records that carry variant values.
// The signal headers come first: the C library's signal() hides the class name wherever
// <signal.h> is seen, and GoogleTest includes it.
#include "multithreading/signal.h"
#include "values/property_set.h"
#include "values/property_signal_object.h"

#include <gtest/gtest.h>

using sig = class signal;

TEST(SignalRecords, CarryUnsetValuesAndHoldTheirSignal) {
  smart_pointer<sig> held(adopt_new(new sig));
  sig* s = held.get();
  {
    PropertySignalObject one(s);
    EXPECT_TRUE(one.m_var.is_new());
    EXPECT_EQ(one.get_signal(), s);
    EXPECT_EQ(s->get_ref_count(), 2);
    one.m_var = "answer";
    request_signal asked(s);
    EXPECT_TRUE(asked.m_request.is_new());
    EXPECT_TRUE(asked.m_result.is_new());
    asked.m_request = 7;
    asked.m_result.propset()["k"] = "v";
    EXPECT_EQ(asked.m_result.get_count(), 1);
    EXPECT_EQ(s->get_ref_count(), 3);
  }
  EXPECT_EQ(s->get_ref_count(), 1);
}
