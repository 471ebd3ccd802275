// The installer's named mutexes and the wait for the installer's start-up mutex.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "multithreading/yod_mutex.h"
#include "values/datetime.h"

namespace {

// Checks how the installer's mutexes are named and how the wait for its start-up mutex ends. A
// second yod_mutex with the same parts finds the first, while yodadmin_mutex builds a name without
// the "yod::" part and so meets neither.
TEST(yod_mutex, names_follow_the_installer_pattern_and_a_second_holder_sees_the_first) {
  const std::string first = "sync-test-" + std::to_string(GetCurrentProcessId());
  yod_mutex one(first.c_str(), "b");
  EXPECT_FALSE(one.already_exists());
  EXPECT_EQ(std::string(one.get_name()), "Global\\::zelq::vantorp::brannox::yod::" + first + yod_mutex_tag + "b");
  yod_mutex two(first.c_str(), "b");
  EXPECT_TRUE(two.already_exists());
  yodadmin_mutex admin(first.c_str(), "b");
  EXPECT_FALSE(admin.already_exists());
  EXPECT_EQ(std::string(admin.get_name()), "Global\\::zelq::vantorp::brannox::" + first + yod_mutex_tag + "b");
  // Default security: no empty access list is handed on.
  EXPECT_EQ(one.get_security_attributes()->lpSecurityDescriptor, nullptr);
  EXPECT_EQ(std::string(yod_mutex_tag).size(), 2 + 24 + 23u);
}

TEST(wait_for_installer_mutex, returns_at_once_when_free_and_gives_up_at_its_limit) {
  EXPECT_TRUE(wait_for_installer_mutex());
  bool gave_up = false;
  {
    // Created but not owned (false): its existence alone makes the wait give up after 300 ms.
    // Leaving the block destroys it, so the last wait succeeds.
    mutex held(nullptr, false, installer_mutex_name);
    const uint64 start = get_millis();
    gave_up = !wait_for_installer_mutex(duration::milliseconds(300));
    EXPECT_GE(get_millis() - start, 300u);
  }
  EXPECT_TRUE(gave_up);
  EXPECT_TRUE(wait_for_installer_mutex(duration::milliseconds(300)));
}

}  // namespace
