// Font families by script against fontconfig's own answers (`fc-list :lang=...`), on the installed
// fonts and on fonts made for the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

#include "os/windows/font_enumeration.h"
#include "tests/support/one_glyph_font.h"

namespace {

using cs = draw2d::font::e_cs;

std::set<std::string> fc_families(const char* query) {
  std::set<std::string> out;
  if (FILE* pipe = popen(("fc-list '" + std::string(query) + "' family").c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string text = line;
      text.erase(text.find_last_not_of("\n") + 1);
      out.insert(text.substr(0, text.find(',')));
    }
    pclose(pipe);
  }
  return out;
}

std::map<std::string, std::multiset<int32>> sets_by_family(const string_array<>& names, const array<cs>& sets) {
  std::map<std::string, std::multiset<int32>> out;
  for (int i = 0; i < names.get_size(); ++i) out[names[i].c_str()].insert(sets[i]);
  return out;
}

TEST(FontEnumeration, JapaneseFamiliesAreListedForShiftJisAndTheListIsSorted) {
  string_array<> names;
  array<cs> sets;
  names.add("zz kept");
  sets.add(draw2d::font::cs_symbol);
  windows::enumerate_fonts(names, sets);
  ASSERT_EQ(names.get_size(), sets.get_size());
  for (int i = 1; i < names.get_size(); ++i) EXPECT_LE(std::string(names[i - 1].c_str()), std::string(names[i].c_str()));
  const std::set<std::string> japanese = fc_families(":lang=ja:scalable=true");
  ASSERT_EQ(japanese.count("Noto Sans CJK JP"), 1u) << "scripts/setup installs fonts-noto-cjk";
  const std::set<std::string> all = fc_families(":scalable=true");
  const auto listed = sets_by_family(names, sets);
  for (const auto& [name, family_sets] : listed) {
    if (name == "zz kept") {
      EXPECT_EQ(family_sets, std::multiset<int32>{draw2d::font::cs_symbol}) << "an entry held before keeps its set";
      continue;
    }
    EXPECT_NE(name[0], '@');
    EXPECT_EQ(all.count(name), 1u) << name;
    // Listed for Japanese exactly when fontconfig finds the family made for Japanese.
    EXPECT_EQ(family_sets.count(draw2d::font::cs_shift_jis), japanese.count(name)) << name;
  }
  EXPECT_EQ(listed.count("Noto Sans CJK JP"), 1u);
}

TEST(FontEnumeration, FamiliesOfOurOwnTakeTheSetsTheirLettersMakeThemFor) {
  char pattern[] = "/tmp/font_enumeration_XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  std::u32string latin, greek, cyrillic;
  for (char32_t c = U'A'; c <= U'Z'; ++c) latin += {c, static_cast<char32_t>(c + 32)};
  for (char32_t c = 0x370; c <= 0x3FF; ++c) greek += c;
  for (char32_t c = 0x400; c <= 0x45F; ++c) cyrillic += c;
  const struct {
    const char* family;
    std::u32string holds;
    std::multiset<int32> expected;
  } fonts[] = {
      // Western only: the script samples it draws (the Latin letters of several) leave it Western.
      {"Zq Western", latin, {cs::cs_ansi}},
      // Made for Western and Russian: the Western set gives way, the family is listed once.
      {"Zq Western Cyrillic", latin + cyrillic, {cs::cs_russian}},
      // Made for two scripts: listed once for each.
      {"Zq Greek Cyrillic", greek + cyrillic, {cs::cs_russian, cs::cs_greek}},
      {"@Zq Vertical", latin, {}},
  };
  std::vector<std::pair<std::string, std::u32string>> files;
  for (const auto& f : fonts) files.emplace_back(f.family, f.holds);
  string_array<> names;
  array<cs> sets;
  std::set<std::string> russian;
  test_fonts::with_only_these_fonts(folder, files, [&] {
    windows::enumerate_fonts(names, sets);
    // fontconfig's own view of the fixture families, for the failure messages.
    russian = fc_families(":lang=ru");
  });
  std::filesystem::remove_all(folder);
  const auto listed = sets_by_family(names, sets);
  for (const auto& f : fonts) {
    const auto it = listed.find(f.family);
    EXPECT_EQ(it != listed.end() ? it->second : std::multiset<int32>{}, f.expected)
        << f.family << (russian.count(f.family) != 0 ? " (fontconfig: made for ru)" : "");
  }
  EXPECT_EQ(listed.size(), std::size(fonts) - 1);
}

TEST(FontEnumeration, PointFontsAreEighteenPointsAtTheDevicesResolution) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  LOGFONTW record{};
  HFONT font = windows::create_point_font("DejaVu Sans", dc, &record);
  ASSERT_NE(font, nullptr);
  // 18 points at the device's pixels per inch, as a character height (negative), read back.
  EXPECT_EQ(record.lfHeight, -MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 180, 720));
  EXPECT_EQ(std::u16string(record.lfFaceName), u"DejaVu Sans");
  EXPECT_EQ(record.lfQuality, 4);
  LOGFONTW tenths{};
  tenths.lfHeight = 100;
  HFONT ten = windows::create_point_font_indirect(&tenths, dc);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(tenths.lfHeight, -MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 100, 720));
  DeleteObject(ten);
  DeleteObject(font);
  DeleteDC(dc);
}

}  // namespace
