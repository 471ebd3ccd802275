// A test fixture that makes the local zone explicit: Central European rules written as a POSIX
// zone text, so the tests need no zone database and pass on any machine.
#pragma once

#include <gtest/gtest.h>

#include "platform/kernel/kernel_time.h"

inline constexpr const char* central_europe = "CET-1CEST,M3.5.0,M10.5.0/3";

class zone_test : public ::testing::Test {
protected:
  void SetUp() override { platform::set_time_zone(central_europe); }
  void TearDown() override { platform::set_time_zone("UTC0"); }
};
