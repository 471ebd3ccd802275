// The platform layer's small services: path roots, command-line lookups, names and GUID texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/kernel_language.h"
#include "platform/kernel/kernel_std_handles.h"
#include "platform/kernel/kernel_text.h"
#include "platform/resources/resources.h"
#include "quelm/application.h"
#include "quelm/platform_services.h"

namespace {

// A network root is server and share with the separator behind them, in whichever slash the path
// uses. The two leading separators must be alike: "\\/server\\share" is no network path and comes
// back whole, as does a bare name.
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

// A value ends at the space. "y" is there without a value and gives the same "" as a missing key,
// so this lookup cannot tell the two apart, unlike get_command_line_value, which also returns
// whether the key was found.
TEST(PlatformServices, CommandLineParameters) {
  EXPECT_STREQ(windows::get_command_line_parameter("prog : uri=x y", "uri").c_str(), "x");
  EXPECT_STREQ(windows::get_command_line_parameter("prog : uri=x y", "y").c_str(), "");
  EXPECT_STREQ(windows::get_command_line_parameter("prog : myuri=x", "uri").c_str(), "");
  // The second key is consulted only when the first one's value equals the given text, and it
  // counts only if it is not empty. So a=same with b=other gives "other", with an empty b it stays
  // "same", and a=kept never looks at b.
  EXPECT_STREQ(windows::get_command_line_parameter_or("p : a=same b=other", "a", "same", "b").c_str(), "other");
  EXPECT_STREQ(windows::get_command_line_parameter_or("p : a=same b=", "a", "same", "b").c_str(), "same");
  EXPECT_STREQ(windows::get_command_line_parameter_or("p : a=kept b=other", "a", "same", "b").c_str(), "kept");

  const char* rest = nullptr;
  // Leading white space is skipped, and quotes keep the space inside the path but are not part of
  // the token. The rest pointer stops directly behind the token, so the separating space is still
  // in front of "-v".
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
  // The first three fields print as zero-padded upper-case hex numbers. The eight bytes follow in
  // memory order, split into two and six: 1, 2 become "0102" and the others "A0B0C0D0E0FF".
  const GUID guid{0x12AB34CDu, 0x0A0B, 0xFFFF, {1, 2, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xFF}};
  EXPECT_STREQ(windows::guid_text(guid).c_str(), "{12AB34CD-0A0B-FFFF-0102-A0B0C0D0E0FF}");
}

TEST(PlatformServices, EnvironmentTimeAndFolders) {
  ASSERT_TRUE(windows::set_environment_variable("APP_SERVICES_TEST_VARIABLE", "v=1"));
  EXPECT_STREQ(std::getenv("APP_SERVICES_TEST_VARIABLE"), "v=1");
  // An '=' is fine in a value, as above, but not in a name, where it would end the name early.
  EXPECT_FALSE(windows::set_environment_variable("BAD=NAME", "x"));
  // An empty value removes the variable, so getenv gives null here and not an empty text.
  ASSERT_TRUE(windows::set_environment_variable("APP_SERVICES_TEST_VARIABLE", ""));
  EXPECT_EQ(std::getenv("APP_SERVICES_TEST_VARIABLE"), nullptr);
  int64 seconds = 0;
  int32 micro = -1;
  EXPECT_EQ(windows::get_time_of_day(&seconds, &micro), 0);
  EXPECT_GT(seconds, 1700000000);
  // The time comes in whole milliseconds. The start value of -1 would fail this check if the call
  // left it untouched, since -1 % 1000 is -1.
  EXPECT_EQ(micro % 1000, 0);
  std::tm calendar{};
  // 86400 seconds are exactly one day, so the date is 2 January 1970, and tm_year counts from
  // 1900, hence 70.
  ASSERT_NE(windows::to_utc_calendar(86400, &calendar), nullptr);
  EXPECT_EQ(calendar.tm_year, 70);
  EXPECT_EQ(calendar.tm_mday, 2);
  string folder;
  EXPECT_GT(windows::get_current_folder(folder), 0u);
  EXPECT_EQ(folder[0], '/');
  int marker = 0;
  windows::set_global_pointer(&marker);
  EXPECT_EQ(windows::get_global_pointer(), &marker);
  // The pointer is kept for the whole process, while marker ends with this test, so it must not
  // stay set.
  windows::set_global_pointer(nullptr);
}

// The encoding behind '.' and the modifier behind '@' are ignored, while the region matters: pt_BR
// and pt_PT get different ids. "C" and "POSIX" count as US English, and an unknown language gives
// 0.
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

// The registry keeps its keys under XDG_CONFIG_HOME, so redirecting that variable first keeps the
// test's keys out of the user's own settings.
TEST(PlatformServices, RegistryTextsAndInProcessServers) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("app_services_registry_" + std::to_string(::getpid()));
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InProcServer32", &key), ERROR_SUCCESS);
  // An array and not a pointer, so that sizeof below counts the text with its terminating zero, as
  // a REG_SZ value is stored.
  const char server[] = "/usr/lib/libserver.so";
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server), sizeof server), ERROR_SUCCESS);
  const DWORD number = 7;
  ASSERT_EQ(RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number), ERROR_SUCCESS);
  string text;
  EXPECT_EQ(windows::query_registry_text(key, nullptr, text), ERROR_SUCCESS);
  EXPECT_STREQ(text.c_str(), server);
  // A number is not turned into text: the query reports an error status for a value of another
  // type.
  EXPECT_EQ(windows::query_registry_text(key, "n", text), 50);
  EXPECT_NE(windows::query_registry_text(key, "absent", text), ERROR_SUCCESS);
  RegCloseKey(key);
  string found;
  // The lookup takes only the class id and reads the unnamed value of its InProcServer32 key,
  // which is the one written above with a null name.
  EXPECT_TRUE(windows::get_inproc_server("{1}", found));
  EXPECT_STREQ(found.c_str(), server);
  EXPECT_FALSE(windows::get_inproc_server("{2}", found));
  // A variable that was not set before is removed again, because an empty value is not the same as
  // none.
  if (old != nullptr) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(home);
}

// A null application is refused. Otherwise the record carries the process's own command line,
// converted from UTF-16 to UTF-8, next to the two instance pointers and the show value just as
// passed.
TEST(PlatformServices, StartingWithTheCommandLineHandsTheApplicationItsStartUpRecord) {
  quelm::system app;
  int instance = 0, previous = 0;
  EXPECT_FALSE(windows::start_with_command_line(nullptr, &instance, &previous, 5));
  ASSERT_TRUE(windows::start_with_command_line(&app, &instance, &previous, 5));
  ASSERT_NE(app.m_main_init_data, nullptr);
  EXPECT_STREQ(app.m_main_init_data->command_line.c_str(), platform::utf8_of_utf16(GetCommandLineW()).c_str());
  // find gives -1 when the text is missing. The check relies on the test program being started
  // under a name that contains this text.
  EXPECT_NE(app.m_main_init_data->command_line.find("test_app_services"), -1);
  EXPECT_EQ(app.m_main_init_data->module_instance, &instance);
  EXPECT_EQ(app.m_main_init_data->previous_instance, &previous);
  EXPECT_EQ(app.m_main_init_data->show_command, 5);
}

TEST(PlatformServices, IconsOfAnIconFileAndOfAProgram) {
  const std::string icon_file = std::string(TEST_DATA_DIR) + "/icon.ico";
  HICON icon = windows::extract_icon(nullptr, icon_file.c_str(), 0);
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  EXPECT_TRUE(GetIconInfo(icon, &info));
  // GetIconInfo creates new bitmaps for the caller, so they are deleted separately from the icon.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(windows::extract_icon(nullptr, icon_file.c_str(), 1), nullptr) << "an icon file holds one icon";
  EXPECT_EQ(windows::extract_icon(nullptr, "/bin/sh", 0), nullptr);
  // The error code is read directly after the failed call, before another call can replace it.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND) << "programs carry no icons here";
}

}  // namespace
