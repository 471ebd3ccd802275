// The installed font families come through the drawing back end's enumeration: the scalable
// families fc-list reports, in byte order, each with the character set its script samples point
// to; and the sample texts that decide those sets are the ones a font chooser shows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::u32string code_points(const string& text) {
  std::vector<uint32> points(static_cast<std::size_t>(text.get_length()) + 1);
  const strsize count = str::utf8_to_utf32(text.get_length(), points.data(), text.c_str());
  return std::u32string(points.begin(), points.begin() + count);
}

// The fc-list pattern of fonts that hold every character of a text but its spaces.
std::string holding(const string& text) {
  std::string pattern = ":charset=";
  for (const char32_t c : code_points(text)) {
    if (c == U' ') continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%s%x", pattern.back() == '=' ? "" : " ", static_cast<unsigned>(c));
    pattern += hex;
  }
  return pattern;
}

// A TrueType font of one glyph (a triangle) that every given BMP code point maps to: enough for
// FreeType and fontconfig to list a family holding exactly those characters.
std::string one_glyph_font(const std::string& family, std::u32string points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  points.erase(std::remove(points.begin(), points.end(), U' '), points.end());
  const auto u16 = [](std::string& out, uint32 v) {
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
  };
  const auto u32 = [&](std::string& out, uint32 v) {
    u16(out, v >> 16);
    u16(out, v & 0xFFFF);
  };
  std::string head, hhea, maxp, hmtx, loca, glyf, cmap, name;
  for (const uint32 v : {0x00010000u, 0x00010000u, 0u, 0x5F0F3CF5u}) u32(head, v);
  // Flags, units per em, two dates, the bounding box, style, smallest size, direction, short loca.
  for (const uint32 v : {0u, 1000u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 400u, 600u, 0u, 8u, 2u, 0u, 0u}) u16(head, v);
  u32(hhea, 0x00010000u);
  for (const uint32 v : {800u, 0xFF38u, 0u, 500u, 0u, 0u, 400u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u}) u16(hhea, v);
  u32(maxp, 0x00010000u);
  for (const uint32 v : {2u, 3u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) u16(maxp, v);
  for (const uint32 v : {500u, 0u, 500u, 0u}) u16(hmtx, v);
  // Glyph 1: one contour of three on-curve points, coordinates as 16-bit deltas.
  for (const uint32 v : {1u, 0u, 0u, 400u, 600u, 2u, 0u}) u16(glyf, v);
  glyf += std::string(3, '\x01');
  for (const uint32 v : {0u, 400u, 0xFF38u, 0u, 0u, 600u}) u16(glyf, v);
  glyf += '\0';
  for (const uint32 v : {0u, 0u, static_cast<uint32>(glyf.size() / 2)}) u16(loca, v);
  // cmap: a format 4 subtable for Unicode BMP, one segment per code point and the closing one.
  const auto segments = static_cast<uint32>(points.size() + 1);
  uint32 search = 1, selector = 0;
  while (search * 2 <= segments) {
    search *= 2;
    ++selector;
  }
  for (const uint32 v : {0u, 1u, 3u, 1u}) u16(cmap, v);
  u32(cmap, 12);
  for (const uint32 v : {4u, 16u + 8u * segments, 0u, 2u * segments, 2u * search, selector, 2u * (segments - search)}) u16(cmap, v);
  for (const char32_t c : points) u16(cmap, c);
  u16(cmap, 0xFFFF);
  u16(cmap, 0);
  for (const char32_t c : points) u16(cmap, c);
  u16(cmap, 0xFFFF);
  for (const char32_t c : points) u16(cmap, (1u - static_cast<uint32>(c)) & 0xFFFF);
  u16(cmap, 1);
  for (uint32 i = 0; i < segments; ++i) u16(cmap, 0);
  // name: family, style and full name, for Windows Unicode English.
  const std::pair<uint32, std::string> names[] = {{1, family}, {2, "Regular"}, {4, family}};
  std::string strings;
  u16(name, 0);
  u16(name, 3);
  u16(name, 6 + 12 * 3);
  for (const auto& [id, text] : names) {
    for (const uint32 v : {3u, 1u, 0x409u, id, static_cast<uint32>(text.size() * 2), static_cast<uint32>(strings.size())}) u16(name, v);
    for (const char c : text) u16(strings, static_cast<unsigned char>(c));
  }
  name += strings;
  const std::pair<const char*, const std::string*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                                                                {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"name", &name}};
  std::string font;
  u32(font, 0x00010000u);
  for (const uint32 v : {8u, 128u, 3u, 0u}) u16(font, v);
  std::string data;
  for (const auto& [tag, table] : tables) {
    font += tag;
    u32(font, 0);
    u32(font, static_cast<uint32>(12 + 16 * 8 + data.size()));
    u32(font, static_cast<uint32>(table->size()));
    data += *table;
    data.resize((data.size() + 3) / 4 * 4, '\0');
  }
  return font + data;
}

TEST(font_enumeration, families_are_fc_lists_scalable_ones_with_the_set_their_script_samples_point_to) {
  visual::font_enumeration fonts(context().get_app());
  ASSERT_TRUE(fonts.update());
  ASSERT_EQ(fonts.names.size(), fonts.charsets.size());
  EXPECT_EQ(fonts.display_names, fonts.names);
  EXPECT_TRUE(std::is_sorted(fonts.names.begin(), fonts.names.end()));
  EXPECT_EQ(std::set<std::string>(fonts.names.begin(), fonts.names.end()), scalable_families(""));

  // The oracle for each family's set: the script samples fontconfig finds it holding. Exactly one
  // sample names the family's script (the set tried first, where two sets share it); none or
  // several leave it Western (ANSI) when it has Latin letters, default otherwise.
  static constexpr cs scripts[] = {cs::cs_big5,       cs::cs_gb2312, cs::cs_shift_jis,   cs::cs_hebrew, cs::cs_arabic,
                                   cs::cs_greek,      cs::cs_turkish, cs::cs_vietnamese, cs::cs_thai,   cs::cs_east_europe,
                                   cs::cs_russian,    cs::cs_johab,  cs::cs_hangul};
  std::map<std::string, std::vector<cs>> held;
  for (const cs script : scripts)
    for (const std::string& family : scalable_families(holding(windows::sample_text(script)))) held[family].push_back(script);
  const std::set<std::string> latin = scalable_families(holding("AaBbYyZz"));
  for (std::size_t i = 0; i < fonts.names.size(); ++i) {
    const std::vector<cs>& scripts_held = held[fonts.names[i]];
    std::set<std::string> samples;
    for (const cs script : scripts_held) samples.insert(windows::sample_text(script).c_str());
    const cs expected = samples.size() == 1 ? scripts_held.front() : latin.count(fonts.names[i]) != 0 ? cs::cs_ansi : cs::cs_default;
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

TEST(font_enumeration, a_family_takes_the_one_script_it_holds_else_western_or_default) {
  // Fonts of our own, seen through a fontconfig configuration that lists only them.
  scratch folder;
  std::filesystem::create_directories(folder / "fonts");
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
  int file = 0;
  for (const auto& f : fonts) {
    std::ofstream out(folder / ("fonts/f" + std::to_string(file++) + ".ttf"), std::ios::binary);
    out << one_glyph_font(f.family, f.holds);
  }
  {
    std::ofstream config(folder / "fonts.conf");
    config << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>" << folder / "fonts"
           << "</dir><cachedir>" << folder / "cache" << "</cachedir></fontconfig>\n";
  }
  const char* const before = std::getenv("FONTCONFIG_FILE");
  const std::string kept = before != nullptr ? before : "";
  setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
  string_array<> names;
  array<cs> sets;
  windows::enumerate_fonts(names, sets);
  const std::set<std::string> listed = scalable_families("");
  if (before != nullptr) {
    setenv("FONTCONFIG_FILE", kept.c_str(), 1);
  } else {
    unsetenv("FONTCONFIG_FILE");
  }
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
