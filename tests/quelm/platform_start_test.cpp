// The Windows layer's part of the module's start and end: the drawing library's notification
// hook and its failure boxes, the pure-call handler a real pure virtual call reaches, and the
// texts of the kernel's status codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_model/module.h"
#include "os/windows/startup.h"
#include "platform/debug/fault.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/kernel_nt_status.h"
#include "platform/user/window.h"
#include "quelm/windows_services.h"
#include "text/unicode/message_box.h"

namespace {

struct shown_box {
  std::string text;
  std::string caption;
  uint32 type;
};
std::vector<shown_box> g_start_boxes;

int record_start_box(void*, const char* text, const char* caption, uint32 type) {
  g_start_boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  return IDOK;
}

// The message-box hook records what the start shows; it is put back when the test ends.
struct platform_start : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(module_user_count(), 0);
    ASSERT_FALSE(windows::platform_started());
    g_start_boxes.clear();
    previous = get_message_box_callback();
    set_message_box_callback(&record_start_box);
  }
  void TearDown() override {
    platform::gdiplus::inject_startup_failure(Ok);
    platform::gdiplus::inject_notification_hook_failure(Ok);
    set_message_box_callback(previous);
  }
  message_box_callback previous = nullptr;
};

TEST_F(platform_start, TheDrawingLibrarysNotificationsAreHookedWhileThePlatformRuns) {
  const int hooks = platform::gdiplus::notification_hook_count();
  ASSERT_TRUE(module_init());
  EXPECT_TRUE(windows::platform_started());
  EXPECT_EQ(platform::gdiplus::notification_hook_count(), hooks + 1);
  EXPECT_TRUE(module_term());
  // The end unhooks (before the library shuts down) with the token the hook gave.
  EXPECT_EQ(platform::gdiplus::notification_hook_count(), hooks);
  EXPECT_TRUE(g_start_boxes.empty());
}

TEST_F(platform_start, AFailingDrawingLibraryStepEndsTheStartWithItsBox) {
  struct failing_step {
    void (*inject)(GpStatus);
    const char* text;
  };
  const failing_step steps[] = {
      {&platform::gdiplus::inject_startup_failure, "Gdiplus Failed to Startup. ozk cannot continue."},
      {&platform::gdiplus::inject_notification_hook_failure, "Gdiplus Failed to Hook. ozk cannot continue."},
  };
  const int hooks = platform::gdiplus::notification_hook_count();
  for (const failing_step& step : steps) {
    g_start_boxes.clear();
    step.inject(GenericError);
    EXPECT_FALSE(module_init()) << step.text;
    EXPECT_EQ(module_user_count(), 0) << step.text;
    EXPECT_FALSE(windows::platform_started()) << step.text;
    EXPECT_EQ(platform::gdiplus::notification_hook_count(), hooks) << step.text;
    ASSERT_EQ(g_start_boxes.size(), 1u) << step.text;
    EXPECT_EQ(g_start_boxes[0].text, step.text);
    EXPECT_EQ(g_start_boxes[0].caption, "Gdiplus Failure");
    EXPECT_EQ(g_start_boxes[0].type, MB_ICONERROR);
  }
  // Nothing of a failed start stays behind: the next start succeeds and ends once.
  g_start_boxes.clear();
  const int shutdowns = windows::platform_shutdown_count();
  ASSERT_TRUE(module_init());
  EXPECT_TRUE(module_term());
  EXPECT_EQ(windows::platform_shutdown_count(), shutdowns + 1);
  EXPECT_TRUE(g_start_boxes.empty());
}

// A pure virtual call as the run-time sees one: a base's destructor calls through an unseen
// pointer (so the compiler cannot resolve the call) while the object is only the base again.
struct half_gone;
void call_act(half_gone* object);
void (*volatile g_call_act)(half_gone*) = &call_act;
struct half_gone {
  virtual ~half_gone() { g_call_act(this); }
  virtual void act() = 0;
};
void call_act(half_gone* object) { object->act(); }
struct whole : half_gone {
  void act() override {}
};

TEST(platform_start_pure_call, APureVirtualCallReachesTheFrameworksHandlerAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The module's start puts the handler in force; the call reports the handler's exception.
  EXPECT_DEATH(
      {
        module_init();
        whole{};
      },
      "pure virtual function call: .*:simple\\(\"pure virtual function call\"\\)");
}

TEST(platform_start_error_texts, StatusCodesHaveTextsWhereTheSystemTableHasNone) {
  // The system's own texts come first.
  EXPECT_STREQ(windows::get_system_error_message_text(5).c_str(), "Access is denied.");
  const DWORD codes[] = {STATUS_ACCESS_VIOLATION, STATUS_INVALID_HANDLE,     STATUS_NO_MEMORY,
                         STATUS_ACCESS_DENIED,    STATUS_OBJECT_NAME_NOT_FOUND, STATUS_STACK_OVERFLOW,
                         STATUS_INTEGER_DIVIDE_BY_ZERO, EXCEPTION_BREAKPOINT, EXCEPTION_ILLEGAL_INSTRUCTION};
  std::vector<std::string> seen;
  for (const DWORD code : codes) {
    const string text = windows::get_system_error_message_text(code);
    EXPECT_TRUE(text.has_char()) << std::hex << code;
    EXPECT_STREQ(text.c_str(), platform::nt_status_text(code)) << std::hex << code;
    for (const std::string& other : seen) EXPECT_NE(other, text.c_str()) << std::hex << code;
    seen.emplace_back(text.c_str());
  }
  // Codes neither table knows: a made-up status, the C++ exception code, a gap between entries.
  for (const DWORD code : {0xC0FFEE00u, 0xE06D7363u, 0xC0000007u, 0x12345u}) {
    EXPECT_FALSE(windows::get_system_error_message_text(code).has_char()) << std::hex << code;
    EXPECT_EQ(platform::nt_status_text(code), nullptr) << std::hex << code;
  }
}

}  // namespace
