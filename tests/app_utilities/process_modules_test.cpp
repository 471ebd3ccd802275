// The module search over running processes, checked on this process and on a child whose
// command line ps shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/process_modules.h"
#include "quelm/process_modules.h"

namespace {

TEST(ProcessModules, EndingsAndNamesIgnoreCaseAndCompareBareFileNames) {
  const uint32 self = GetCurrentProcessId();
  std::vector<std::string> modules;
  ASSERT_TRUE(platform::process_module_names(self, modules));
  bool has_libc = false;
  for (const std::string& m : modules) {
    EXPECT_EQ(m.find('/'), std::string::npos) << m;
    has_libc = has_libc || m == "libc.so.6";
  }
  ASSERT_TRUE(has_libc);
  EXPECT_TRUE(quelm::process_has_module_named(self, string_array<>{"LIBC.SO.6"}, string_array<>{}));
  EXPECT_TRUE(quelm::process_has_module_named(self, string_array<>{".So.6"}, string_array<>{}));
  EXPECT_TRUE(quelm::process_has_module_named(self, string_array<>{}, string_array<>{"x", "LibC.so.6"}));
  // A name is the whole file name, not a part of it.
  EXPECT_FALSE(quelm::process_has_module_named(self, string_array<>{}, string_array<>{"libc"}));
  EXPECT_FALSE(quelm::process_has_module_named(self, string_array<>{"/usr/lib"}, string_array<>{}));
  EXPECT_TRUE(quelm::process_lacks_module(string_array<>{"no_such_module.so"}, string_array<>{})(self));
  EXPECT_FALSE(quelm::process_lacks_module(string_array<>{"libc.so.6"}, string_array<>{})(self));
}

TEST(ProcessModules, AnyProcessAndTheEdges) {
  EXPECT_FALSE(quelm::any_process_has_module(string_array<>{}, string_array<>{}));
  EXPECT_TRUE(quelm::any_process_has_module(string_array<>{}, string_array<>{"test_app_utilities"}));
  EXPECT_FALSE(quelm::any_process_has_module(string_array<>{"zelq_module_nobody_maps.so"}, string_array<>{}));
  // A process that is gone does not match.
  EXPECT_FALSE(quelm::process_has_module_named(0x7FFFFFF0u, string_array<>{"libc.so.6"}, string_array<>{}));
}

TEST(ProcessModules, ChildProcessSeenThroughItsMaps) {
  // The child's program, as ps names it, is one of its modules.
  FILE* child = popen("sleep 5 & pid=$!; echo $pid; ps -o args= -p $pid; wait", "r");
  ASSERT_NE(child, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, child), nullptr);
  const uint32 pid = static_cast<uint32>(std::stoul(line));
  ASSERT_NE(fgets(line, sizeof line, child), nullptr);
  EXPECT_EQ(std::string(line).rfind("sleep 5", 0), 0u);
  EXPECT_TRUE(quelm::process_has_module_named(pid, string_array<>{}, string_array<>{"sleep"}));
  EXPECT_TRUE(quelm::any_process_has_module(string_array<>{}, string_array<>{"SLEEP"}));
  platform::close_or_kill_process(pid, 1000);
  pclose(child);
}

}  // namespace
