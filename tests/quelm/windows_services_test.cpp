// The platform layer's small services: atoms, environment expansion, ANSI conversion, version
// and processor queries, the F1 test and key texts on the headless keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "object_model/exception/file_exception.h"
#include "platform/kernel/kernel_system.h"
#include "platform/user/keyboard.h"
#include "platform/user/user_messages.h"
#include "quelm/windows_services.h"

namespace {

TEST(windows_services, AtomsHaveNamesWhenATableKnowsThem) {
  EXPECT_FALSE(windows::is_named_atom(0x10000));
  EXPECT_FALSE(windows::is_named_atom(0));
  // Integer atoms are named "#n" without being added.
  EXPECT_TRUE(windows::is_named_atom(5));
  char name[16];
  EXPECT_EQ(GetAtomNameA(5, name, sizeof name), 2u);
  EXPECT_STREQ(name, "#5");
  const ATOM_VALUE local = AddAtomA("windows_services_local");
  ASSERT_GE(local, 0xC000);
  EXPECT_EQ(AddAtomA("WINDOWS_SERVICES_LOCAL"), local);  // names compare without case
  EXPECT_TRUE(windows::is_named_atom(local));
  DeleteAtom(local);
  EXPECT_TRUE(windows::is_named_atom(local));  // added twice, deleted once
  DeleteAtom(local);
  EXPECT_FALSE(windows::is_named_atom(local));
  // Only the global table knows this one; a name beyond the buffer counts as known.
  const ATOM_VALUE global = GlobalAddAtomA(std::string(300, 'g').c_str());
  ASSERT_NE(global, 0);
  EXPECT_TRUE(windows::atom_has_name(global));
  GlobalDeleteAtom(global);
  EXPECT_FALSE(windows::atom_has_name(global));
}

TEST(windows_services, EnvironmentReferencesAreExpandedAndUnknownOnesKept) {
  ::setenv("WINDOWS_SERVICES_TEST", "v\xc3\xa9", 1);
  ::unsetenv("WINDOWS_SERVICES_NONE");
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"%WINDOWS_SERVICES_TEST%/a", "v\xc3\xa9/a"},
      {"x%WINDOWS_SERVICES_NONE%y", "x%WINDOWS_SERVICES_NONE%y"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"%WINDOWS_SERVICES_TEST%%WINDOWS_SERVICES_TEST%", "v\xc3\xa9v\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(windows::expand_environment_strings(c.text).c_str(), c.expanded) << c.text;
  char16_t small[2];
  EXPECT_EQ(ExpandEnvironmentStringsW(u"abc", small, 2), 4u);  // the size needed, nothing written
}

TEST(windows_services, AnsiTextStopsAtTheCountOrANul) {
  string out;
  windows::to_ansi(3, u"ab\u00e9cd", out);
  EXPECT_STREQ(out.c_str(), "ab\xc3\xa9");
  windows::to_ansi(10, u"ab\0cd", out);
  EXPECT_STREQ(out.c_str(), "ab");
  windows::to_ansi(0, u"ab", out);
  EXPECT_TRUE(out.is_empty());
}

TEST(windows_services, VersionAndProcessorQueries) {
  EXPECT_TRUE(windows::is_xp_or_greater());
  EXPECT_TRUE(windows::is_vista_or_greater());
  EXPECT_EQ(windows::is_vista_or_greater_value(), 1);
  EXPECT_TRUE(windows::is_8_or_greater());
  EXPECT_FALSE(windows::is_before_8());
  EXPECT_GE(windows::get_processor_count(), 1);
  EXPECT_FALSE(windows::is_wow64_process());
  EXPECT_STREQ(windows::format_system_error(2).c_str(), get_system_error_message(2).c_str());
  SetLastError(5);
  EXPECT_STREQ(windows::last_error_text().c_str(), get_system_error_message(5).c_str());
  EXPECT_TRUE(windows::detach_thread_translator(nullptr));
  EXPECT_FALSE(windows::attach_thread_translator(nullptr));
}

struct headless_keys : ::testing::Test {
  void SetUp() override { ::setenv("ZELQ_DISPLAY", "headless", 1); }
  void TearDown() override {
    for (unsigned vk : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_LMENU, VK_F1}) platform::set_headless_key_down(vk, false);
    platform::set_headless_key_toggled(VK_CAPITAL, false);
  }
};

TEST_F(headless_keys, F1IsPlainWithoutModifiersAndRepeat) {
  MSG message{};
  message.message = WM_KEYDOWN;
  message.wParam = VK_F1;
  EXPECT_TRUE(windows::is_plain_f1_key(&message));
  message.lParam = LPARAM{1} << 30;
  EXPECT_FALSE(windows::is_plain_f1_key(&message));
  message.lParam = 0;
  for (unsigned modifier : {VK_RSHIFT, VK_LCONTROL, VK_LMENU}) {
    platform::set_headless_key_down(modifier, true);
    EXPECT_FALSE(windows::is_plain_f1_key(&message)) << modifier;
    platform::set_headless_key_down(modifier, false);
  }
  message.wParam = 'A';
  EXPECT_FALSE(windows::is_plain_f1_key(&message));
  EXPECT_FALSE(windows::is_plain_f1_key(nullptr));
}

TEST_F(headless_keys, KeyTextsAreUpperCaseWhenExactlyOneOfShiftAndCapsLockIsOn) {
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "a");
  platform::set_headless_key_toggled(VK_CAPITAL, true);
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "A");
  platform::set_headless_key_down(VK_LSHIFT, true);
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "a");
  platform::set_headless_key_toggled(VK_CAPITAL, false);
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "A");
  EXPECT_STREQ(windows::key_text('1', 2).c_str(), "!");
  platform::set_headless_key_down(VK_LSHIFT, false);
  EXPECT_STREQ(windows::key_text('1', 2).c_str(), "1");
  EXPECT_STREQ(windows::key_text(0x20, 57).c_str(), " ");
  EXPECT_TRUE(windows::key_text(VK_F1, 59).is_empty());
}

}  // namespace
