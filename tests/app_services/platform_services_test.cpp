// The platform layer's small services: path roots, command-line lookups, names and GUID texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel_language.h"
#include "quelm/platform_services.h"

namespace {

TEST(PlatformServices, PathRootOfNetworkDriveAndBareNames) {
  const struct {
    const char16_t* path;
    const char* root;
  } cases[] = {
      {u"\\\\server\\share\\dir\\file", "\\\\server\\share\\"},
      {u"//server/share/dir", "//server/share/"},
      {u"\\/server\\share", "\\/server\\share"},
      {u"C:\\a\\b", "C:\\"},
      {u"/home/user", "/"},
      {u"name", "name"},
  };
  for (const auto& c : cases) {
    std::u16string wide;
    EXPECT_STREQ(windows::path_root(c.path, &wide).c_str(), c.root);
  }
}

TEST(PlatformServices, CommandLineParameters) {
  EXPECT_STREQ(windows::get_command_line_parameter("prog : uri=x y", "uri").c_str(), "x");
  EXPECT_STREQ(windows::get_command_line_parameter("prog : uri=x y", "y").c_str(), "");
  EXPECT_STREQ(windows::get_command_line_parameter("prog : myuri=x", "uri").c_str(), "");
  EXPECT_STREQ(windows::get_command_line_parameter_or("p : a=same b=other", "a", "same", "b").c_str(), "other");
  EXPECT_STREQ(windows::get_command_line_parameter_or("p : a=same b=", "a", "same", "b").c_str(), "same");
  EXPECT_STREQ(windows::get_command_line_parameter_or("p : a=kept b=other", "a", "same", "b").c_str(), "kept");

  const char* rest = nullptr;
  EXPECT_STREQ(windows::get_command_line_token("  \"C:\\a b\\x.exe\" -v", &rest).c_str(), "C:\\a b\\x.exe");
  EXPECT_STREQ(rest, " -v");
  EXPECT_STREQ(windows::get_command_line_token("\t\r\nplain next", &rest).c_str(), "plain");
  EXPECT_STREQ(rest, " next");
  EXPECT_STREQ(windows::get_command_line_token(nullptr, &rest).c_str(), "");
}

TEST(PlatformServices, NamesAndGuidText) {
  EXPECT_STREQ(windows::normalize_platform_name("AMD64").c_str(), "x64");
  EXPECT_STREQ(windows::normalize_platform_name("x86").c_str(), "Win32");
  EXPECT_STREQ(windows::normalize_platform_name("ARM64").c_str(), "arm64");
  EXPECT_STREQ(windows::get_platform_name().c_str(), "Win32");
  EXPECT_STREQ(windows::get_configuration_name().c_str(), "stage");
  EXPECT_STREQ(windows::guid_text(GUID{}).c_str(), "{00000000-0000-0000-0000-000000000000}");
  const GUID guid{0x12AB34CDu, 0x0A0B, 0xFFFF, {1, 2, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xFF}};
  EXPECT_STREQ(windows::guid_text(guid).c_str(), "{12AB34CD-0A0B-FFFF-0102-A0B0C0D0E0FF}");
}

TEST(PlatformServices, EnvironmentTimeAndFolders) {
  ASSERT_TRUE(windows::set_environment_variable("APP_SERVICES_TEST_VARIABLE", "v=1"));
  EXPECT_STREQ(std::getenv("APP_SERVICES_TEST_VARIABLE"), "v=1");
  EXPECT_FALSE(windows::set_environment_variable("BAD=NAME", "x"));
  int64 seconds = 0;
  int32 micro = -1;
  EXPECT_EQ(windows::get_time_of_day(&seconds, &micro), 0);
  EXPECT_GT(seconds, 1700000000);
  EXPECT_EQ(micro % 1000, 0);
  std::tm calendar{};
  ASSERT_NE(windows::to_utc_calendar(86400, &calendar), nullptr);
  EXPECT_EQ(calendar.tm_year, 70);
  EXPECT_EQ(calendar.tm_mday, 2);
  string folder;
  EXPECT_GT(windows::get_current_folder(folder), 0u);
  EXPECT_EQ(folder[0], '/');
  int marker = 0;
  windows::set_global_pointer(&marker);
  EXPECT_EQ(windows::get_global_pointer(), &marker);
  windows::set_global_pointer(nullptr);
}

TEST(PlatformServices, LanguageIdOfLocaleTexts) {
  const struct {
    const char* locale;
    WORD id;
  } cases[] = {
      {"pt_BR.UTF-8", 0x0416}, {"pt_PT", 0x0816}, {"de_AT@euro", 0x0C07}, {"en_US.UTF-8", 0x0409},
      {"ja_JP.UTF-8", 0x0411}, {"sv_SE", 0x041D}, {"C", 0x0409}, {"POSIX", 0x0409}, {"xx_YY", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::language_id_of_locale(c.locale), c.id) << c.locale;
}

}  // namespace
