// The locale and schema of an application: the user's language, the language-style file and the
// switches, weakest first; and the pf1 threshold file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quelm/language.h"
#include "values/property_set.h"

namespace {

namespace fs = std::filesystem;

class Language : public ::testing::Test {
protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("app_services_language_" + std::to_string(::getpid()));
    fs::create_directories(folder / "config/system");
  }
  void TearDown() override { fs::remove_all(folder); }
  // The name is relative to the test folder and its parent must exist already, which is why SetUp
  // makes config/system. The full path is returned for handing to the reader.
  file::path write(const char* name, const std::string& text) {
    std::ofstream(folder / name) << text;
    return file::path((folder / name).string().c_str());
  }
  fs::path folder;
};

// German and English ignore the region: 0x0407 and 0x0C07 both give "de". Portuguese does not:
// 0x0416 is "pt-br", but 0x0816, the same language with another region, falls to the default "se",
// as do French and 0.
TEST(LanguageTable, MapsTheUserLanguage) {
  const struct {
    WORD id;
    const char* locale;
  } cases[] = {
      {0x0416, "pt-br"}, {0x0816, "se"}, {0x0407, "de"}, {0x0C07, "de"}, {0x0409, "en"}, {0x0809, "en"},
      {0x0411, "jp"},    {0x0415, "pl"}, {0x041D, "se"}, {0x040C, "se"}, {0x0000, "se"},
  };
  for (const auto& c : cases) EXPECT_STREQ(quelm::locale_of_language_id(c.id).c_str(), c.locale) << c.id;
}

// A file that names only the language leaves the schema to the table, so 0x0409 gives "de" with
// "en". In the second file the closing tag is cut off, and its readable "de" is ignored as a
// whole.
TEST_F(Language, FileTextsOverrideTheTableWhereGiven) {
  const file::path only_lang = write("a.xml", "<langstyle><lang>de</lang></langstyle>");
  const quelm::locale_schema a =
      quelm::settle_locale_schema(0x0409, quelm::read_lang_style(nullptr, only_lang), nullptr, nullptr);
  EXPECT_STREQ(a.locale.c_str(), "de");
  EXPECT_STREQ(a.schema.c_str(), "en");

  const file::path broken = write("b.xml", "<langstyle><lang>de</lang");
  const quelm::locale_schema b =
      quelm::settle_locale_schema(0x041D, quelm::read_lang_style(nullptr, broken), nullptr, nullptr);
  EXPECT_STREQ(b.locale.c_str(), "se");
  EXPECT_STREQ(b.schema.c_str(), "se");

  const quelm::lang_style missing = quelm::read_lang_style(nullptr, file::path((folder / "none.xml").string().c_str()));
  EXPECT_TRUE(missing.lang.is_empty());
  EXPECT_TRUE(missing.style.is_empty());
}

// The schema passes through "night" and "sys" and ends at "own", the strongest source. The locale
// stays "pl" because the system switch is present but empty.
TEST(LanguageSwitches, ApplicationSwitchesWinAndEmptyValuesDoNotOverride) {
  quelm::lang_style file_settings;
  file_settings.lang = "pl";
  file_settings.style = "night";
  property_set system_switches;
  system_switches["locale"] = "";
  system_switches["schema"] = "sys";
  property_set app_switches;
  app_switches["schema"] = "own";
  const quelm::locale_schema result =
      quelm::settle_locale_schema(0x0409, file_settings, &system_switches, &app_switches);
  EXPECT_STREQ(result.locale.c_str(), "pl");
  EXPECT_STREQ(result.schema.c_str(), "own");
}

TEST_F(Language, Pf1IsTheLeadingNumberOfTheFile) {
  EXPECT_EQ(quelm::parse_pf1("  \n 4096 trailing"), 4096u);
  EXPECT_EQ(quelm::parse_pf1("abc"), 0u);
  EXPECT_EQ(quelm::parse_pf1(""), 0u);
  const file::path system_folder((folder).string().c_str());
  write("config/system/pf1.txt", " 65536\n");
  EXPECT_EQ(quelm::refresh_pf1(nullptr, system_folder), 65536u);
  EXPECT_EQ(quelm::get_pf1(), 65536u);
  // With the file gone, a refresh must give 0 and not the 65536 read before.
  fs::remove(folder / "config/system/pf1.txt");
  EXPECT_EQ(quelm::refresh_pf1(nullptr, system_folder), 0u);
}

}  // namespace
