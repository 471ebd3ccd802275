// Font enumeration over the platform's fontconfig family list.
#include "os/windows/font_enumeration.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts/fonts.h"

namespace windows {

using cs = draw2d::font::e_cs;

std::u32string sample_text_of(cs character_set) {
  switch (character_set) {
    case cs::cs_shift_jis: return U"日本語のテキスト";
    case cs::cs_hangul: return U"한국어";
    case cs::cs_gb2312: return U"简体中文";
    case cs::cs_big5: return U"繁體中文";
    case cs::cs_johab: return U"조합";
    case cs::cs_hebrew: return U"עברית";
    case cs::cs_arabic: return U"العربية";
    case cs::cs_greek: return U"Ελληνικά";
    case cs::cs_turkish: return U"Türkçe ğış";
    case cs::cs_vietnamese: return U"Tiếng Việt";
    case cs::cs_thai: return U"ภาษาไทย";
    case cs::cs_east_europe: return U"Čeština łź";
    case cs::cs_russian: return U"Русский";
    default: return std::u32string();
  }
}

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
    int covered = 0;
    cs only = chosen;
    for (const cs script : scripts) {
      const std::u32string sample = sample_text_of(script);
      if (!sample.empty() && families.covers(f, sample)) {
        ++covered;
        only = script;
      }
    }
    if (covered == 1) chosen = only;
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
