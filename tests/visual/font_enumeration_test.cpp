// The installed font families come through the drawing back end's enumeration: the scalable
// families fc-list reports, in byte order, each with the character set its script samples point
// to; and the sample texts that decide those sets are the ones a font chooser shows.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "os/windows/font_enumeration.h"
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

// The fc-list pattern of fonts that hold every character of a text but its spaces.
std::string holding(const string& text) {
  std::vector<uint32> points(static_cast<std::size_t>(text.get_length()) + 1);
  const strsize count = str::utf8_to_utf32(text.get_length(), points.data(), text.c_str());
  std::string pattern = ":charset=";
  for (strsize i = 0; i < count; ++i) {
    if (points[static_cast<std::size_t>(i)] == U' ') continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%s%x", pattern.back() == '=' ? "" : " ", points[static_cast<std::size_t>(i)]);
    pattern += hex;
  }
  return pattern;
}

TEST(font_enumeration, families_are_fc_lists_scalable_ones_with_the_set_their_script_samples_point_to) {
  visual::font_enumeration fonts(context().get_app());
  ASSERT_TRUE(fonts.update());
  ASSERT_EQ(fonts.names.size(), fonts.charsets.size());
  EXPECT_EQ(fonts.display_names, fonts.names);
  EXPECT_TRUE(std::is_sorted(fonts.names.begin(), fonts.names.end()));
  EXPECT_EQ(std::set<std::string>(fonts.names.begin(), fonts.names.end()), scalable_families(""));

  // The oracle for each family's set: the script samples fontconfig finds it holding. Exactly one
  // names the family's script; none or several leave it Western (ANSI) when it has Latin letters,
  // default otherwise.
  static constexpr cs scripts[] = {cs::cs_big5,       cs::cs_gb2312, cs::cs_shift_jis,   cs::cs_hebrew, cs::cs_arabic,
                                   cs::cs_greek,      cs::cs_turkish, cs::cs_vietnamese, cs::cs_thai,   cs::cs_east_europe,
                                   cs::cs_russian,    cs::cs_johab,  cs::cs_hangul};
  std::map<std::string, std::vector<cs>> held;
  for (const cs script : scripts)
    for (const std::string& family : scalable_families(holding(windows::sample_text(script)))) held[family].push_back(script);
  const std::set<std::string> latin = scalable_families(holding("AaBbYyZz"));
  for (std::size_t i = 0; i < fonts.names.size(); ++i) {
    const std::vector<cs>& scripts_held = held[fonts.names[i]];
    const cs expected = scripts_held.size() == 1 ? scripts_held.front() : latin.count(fonts.names[i]) != 0 ? cs::cs_ansi : cs::cs_default;
    EXPECT_EQ(fonts.charsets[i], expected) << fonts.names[i];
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
