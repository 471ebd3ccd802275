// The installed font families come through the drawing back end's enumeration: the scalable
// families fc-list reports, in byte order, each with the character sets fontconfig finds it made
// for (or the one its script samples point to); and the sample texts that decide those sets are
// the ones a font chooser shows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "os/windows/font_enumeration.h"
#include "tests/support/one_glyph_font.h"
#include "text/unicode/utf32.h"
#include "visual/font_enumeration.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

using cs = draw2d::font::e_cs;

// First family names of the scalable fonts fc-list finds for a pattern.
std::set<std::string> scalable_families(const std::string& pattern) {
  std::set<std::string> out;
  std::istringstream lines(capture("fc-list --format '%{family[0]}\\n' ':scalable=true" + pattern + "'"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

std::u32string code_points(const string& text) {
  std::vector<uint32> points(static_cast<std::size_t>(text.get_length()) + 1);
  const strsize count = str::utf8_to_utf32(text.get_length(), points.data(), text.c_str());
  return std::u32string(points.begin(), points.begin() + count);
}

TEST(font_enumeration, families_are_fc_lists_scalable_ones_with_the_sets_fontconfig_finds_them_made_for) {
  visual::font_enumeration fonts(context().get_app());
  ASSERT_TRUE(fonts.update());
  ASSERT_EQ(fonts.names.size(), fonts.charsets.size());
  EXPECT_EQ(fonts.display_names, fonts.names);
  EXPECT_TRUE(std::is_sorted(fonts.names.begin(), fonts.names.end()));
  EXPECT_EQ(std::set<std::string>(fonts.names.begin(), fonts.names.end()), scalable_families(""));

  // The oracle: fontconfig's own languages of each family. A family is listed once for each script
  // set it finds the family made for; a family made for none is listed once (its set is settled by
  // measuring samples, which the fixture fonts below check).
  static const std::pair<cs, const char*> languages[] = {
      {cs::cs_east_europe, "pl"}, {cs::cs_russian, "ru"}, {cs::cs_greek, "el"},       {cs::cs_turkish, "tr"},
      {cs::cs_hebrew, "he"},      {cs::cs_arabic, "ar"},  {cs::cs_baltic, "lt"},      {cs::cs_vietnamese, "vi"},
      {cs::cs_thai, "th"},        {cs::cs_shift_jis, "ja"}, {cs::cs_gb2312, "zh-cn"}, {cs::cs_hangul, "ko"},
      {cs::cs_big5, "zh-tw"}};
  std::map<std::string, std::multiset<int32>> expected, listed;
  std::istringstream lines(capture("fc-list --format '%{family[0]}\\t%{lang}\\n' ':scalable=true'"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line[0] == '@') continue;
    std::set<std::string> tags;
    std::istringstream list(line.substr(tab + 1));
    for (std::string tag; std::getline(list, tag, '|');) tags.insert(tag);
    auto& sets_of = expected[line.substr(0, tab)];
    for (const auto& [set, tag] : languages)
      if (tags.count(tag) != 0 && sets_of.count(set) == 0) sets_of.insert(set);
  }
  for (std::size_t i = 0; i < fonts.names.size(); ++i) listed[fonts.names[i]].insert(fonts.charsets[i]);
  for (const auto& [family, sets_of] : listed) {
    if (expected[family].empty()) {
      EXPECT_EQ(sets_of.size(), 1u) << family;
    } else {
      EXPECT_EQ(sets_of, expected[family]) << family;
    }
  }

  // The platform's own enumeration gives the same lists: there is one road to the fonts.
  string_array<> names;
  array<cs> sets;
  windows::enumerate_fonts(names, sets);
  ASSERT_EQ(static_cast<std::size_t>(names.get_size()), fonts.names.size());
  for (int i = 0; i < names.get_size(); ++i) {
    EXPECT_EQ(names[i].c_str(), fonts.names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(sets[i], fonts.charsets[static_cast<std::size_t>(i)]);
  }
}

TEST(font_enumeration, a_family_takes_the_one_script_it_holds_else_western_or_default) {
  // Fonts of our own, seen through a fontconfig configuration that lists only them.
  scratch folder;
  const std::u32string latin = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const struct {
    const char* family;
    std::u32string holds;
    int32 expected;
  } fonts[] = {
      {"Zq Cyrillic", code_points(windows::sample_text(cs::cs_russian)), cs::cs_russian},
      {"Zq Katakana", code_points(windows::sample_text(cs::cs_shift_jis)), cs::cs_shift_jis},
      // The Chinese and the Korean sample are each shared by two sets: the set tried first wins.
      {"Zq Hanzi", code_points(windows::sample_text(cs::cs_gb2312)), cs::cs_big5},
      {"Zq Hangul", code_points(windows::sample_text(cs::cs_hangul)), cs::cs_johab},
      {"Zq Hebrew", code_points(windows::sample_text(cs::cs_hebrew)) + U"AaBbYyZz", cs::cs_hebrew},
      // Latin with the Turkish and Vietnamese letters holds three samples: it stays Western.
      {"Zq Latin", latin + code_points(windows::sample_text(cs::cs_turkish)) + code_points(windows::sample_text(cs::cs_vietnamese)),
       cs::cs_ansi},
      {"Zq Symbols", U"\u2600\u2601\u2602", cs::cs_default},
      {"@Zq Vertical", latin, -1},
  };
  std::vector<std::pair<std::string, std::u32string>> files;
  for (const auto& f : fonts) files.emplace_back(f.family, f.holds);
  string_array<> names;
  array<cs> sets;
  std::set<std::string> listed;
  test_fonts::with_only_these_fonts(folder.path(), files, [&] {
    windows::enumerate_fonts(names, sets);
    listed = scalable_families("");
  });
  // fontconfig sees every fixture font, the vertical one too.
  EXPECT_EQ(listed.size(), std::size(fonts));
  std::map<std::string, int32> found;
  for (int i = 0; i < names.get_size(); ++i) found[names[i].c_str()] = sets[i];
  for (const auto& f : fonts) {
    if (f.expected < 0) {
      EXPECT_EQ(found.count(f.family), 0u) << f.family;
    } else {
      EXPECT_EQ(found.count(f.family) != 0 ? found[f.family] : -1, f.expected) << f.family;
    }
  }
  EXPECT_EQ(found.size(), std::size(fonts) - 1);
}

TEST(font_enumeration, sample_texts_by_character_set) {
  const struct {
    int32 set;
    const char* text;
  } table[] = {{4, "サンプルテキスト"},  {6, "샘플 텍스트"},   {7, "示例文本"},        {8, "示例文本"},
               {9, "샘플 텍스트"},      {10, "טקסט לדוגמה"}, {11, "نص بسيط"},         {12, "Δείγμα κειμένου"},
               {13, "Örnek yazı"},      {14, "văn bản mẫu"}, {15, "ตัวอย่างข้อความ"}, {16, "Sample Text"},
               {17, "Образец текста"}, {0, ""},            {1, ""},                {2, ""},
               {3, ""},                 {5, ""},             {18, ""},               {19, ""}};
  for (const auto& row : table) EXPECT_STREQ(windows::sample_text(static_cast<cs>(row.set)).c_str(), row.text) << row.set;
}

}  // namespace
