// Font enumeration over the platform's fontconfig family list.
#include "os/windows/font_enumeration.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts/fonts.h"
#include "text/unicode/utf32.h"

namespace windows {

using cs = draw2d::font::e_cs;

string sample_text(cs character_set) {
  switch (character_set) {
    case cs::cs_shift_jis: return "サンプルテキスト";
    case cs::cs_hangul:
    case cs::cs_johab: return "샘플 텍스트";
    case cs::cs_gb2312:
    case cs::cs_big5: return "示例文本";
    case cs::cs_hebrew: return "טקסט לדוגמה";
    case cs::cs_arabic: return "نص بسيط";
    case cs::cs_greek: return "Δείγμα κειμένου";
    case cs::cs_turkish: return "Örnek yazı";
    case cs::cs_vietnamese: return "văn bản mẫu";
    case cs::cs_thai: return "ตัวอย่างข้อความ";
    case cs::cs_east_europe: return "Sample Text";
    case cs::cs_russian: return "Образец текста";
    default: return string();
  }
}

namespace {

// The code points of a script's sample, as the family coverage test takes them.
std::u32string sample_code_points(cs character_set) {
  const string text = sample_text(character_set);
  std::vector<uint32> points(static_cast<std::size_t>(text.get_length()) + 1);
  const strsize count = str::utf8_to_utf32(text.get_length(), points.data(), text.c_str());
  return std::u32string(points.begin(), points.begin() + count);
}

}  // namespace

void enumerate_fonts(string_array<>& names, array<cs>& character_sets) {
  // The script sets in the order they are tried (Windows codes 136, 134, 128, 2, 177, 178, 161,
  // 162, 163, 222, 238, 204, 130, 129, 186).
  static constexpr cs scripts[] = {cs::cs_big5,   cs::cs_gb2312,  cs::cs_shift_jis, cs::cs_symbol,
                                   cs::cs_hebrew, cs::cs_arabic,  cs::cs_greek,     cs::cs_turkish,
                                   cs::cs_vietnamese, cs::cs_thai, cs::cs_east_europe, cs::cs_russian,
                                   cs::cs_johab,  cs::cs_hangul,  cs::cs_baltic};
  std::vector<std::pair<std::string, cs>> found;
  for (int i = 0; i < names.get_size(); ++i) found.emplace_back(names[i].c_str(), character_sets[i]);
  const platform::fonts::family_list families;
  for (std::size_t f = 0; f < families.size(); ++f) {
    const std::string& name = families.name(f);
    if (name.size() > 1 && name[0] == '@') continue;
    cs chosen = families.covers(f, U"AaBbYyZz") ? cs::cs_ansi : cs::cs_default;
    // A held sample counts as one improvement; a text two sets share (Big5 and GB2312, Johab and
    // Hangul) measures no larger the second time, so it counts once, for the set tried first.
    std::vector<std::u32string> held;
    cs only = chosen;
    for (const cs script : scripts) {
      const std::u32string sample = sample_code_points(script);
      if (sample.empty() || std::find(held.begin(), held.end(), sample) != held.end() || !families.covers(f, sample)) continue;
      if (held.empty()) only = script;
      held.push_back(sample);
    }
    if (held.size() == 1) chosen = only;
    found.emplace_back(name, chosen);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  names.remove_all();
  character_sets.remove_all();
  for (const auto& [name, set] : found) {
    names.add(name.c_str());
    character_sets.add(set);
  }
}

}  // namespace windows
