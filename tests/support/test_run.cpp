// Test program start: quiet debug output and the build tree as working folder.
#include "tests/support/test_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/debug/debug.h"

namespace test_support {
namespace {

// Debug output of the running test, written out when the test fails.
class held_debug_output : public ::testing::EmptyTestEventListener {
public:
  held_debug_output() { platform::set_debug_sink({&held_debug_output::hold, this}); }

  void OnTestStart(const ::testing::TestInfo&) override { take(); }

  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) m_failed_now = true;
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    const std::string text = take();
    if (m_failed_now && !text.empty()) {
      std::fprintf(stderr, "---- debug output of %s.%s ----\n%s---- end of debug output ----\n",
                   info.test_suite_name(), info.name(), text.c_str());
    }
    m_failed_now = false;
  }

  // Output outside any test (set-up of suites, static objects) is shown when the run fails.
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    const std::string text = take();
    if (unit.Failed() && !text.empty()) std::fprintf(stderr, "---- debug output outside tests ----\n%s", text.c_str());
  }

private:
  static void hold(void* context, const char* text, std::size_t length) {
    auto* self = static_cast<held_debug_output*>(context);
    std::lock_guard lock(self->m_mutex);
    // A runaway test must not eat the machine's memory: keep the tail.
    constexpr std::size_t limit = 4 << 20;
    self->m_text.append(text, length);
    if (self->m_text.size() > limit) self->m_text.erase(0, self->m_text.size() - limit / 2);
  }

  std::string take() {
    std::lock_guard lock(m_mutex);
    std::string text;
    text.swap(m_text);
    return text;
  }

  std::mutex m_mutex;
  std::string m_text;
  bool m_failed_now = false;
};

// The program lives in <build>/tests/; fixture paths and compiled-in source names are relative to
// <build>.
void enter_build_root() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  std::filesystem::current_path(program.parent_path().parent_path(), error);
}

}  // namespace

int run_all_tests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  enter_build_root();
  const char* setting = std::getenv("ZELQ_DEBUG_OUTPUT");
  if (setting == nullptr || *setting == '\0') {
    // The listener list owns the listener and outlives every test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new held_debug_output);
  }
  return RUN_ALL_TESTS();
}

}  // namespace test_support

// Fontconfig keeps its configuration and caches through offsets into its own blocks, which the
// leak checker cannot follow: each of its blocks would be reported as lost at exit. espeak-ng now
// and then, on a loaded machine, loses one block of its own (1 344 bytes, allocated inside the
// library), though every voice has been ended and its thread joined by then.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libespeak-ng.so\n"; }
