// Font enumeration over the platform's fontconfig family list (families and the sets they are
// made for) and its GDI (the sample measurements).
#include "os/windows/font_enumeration.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "object_model/module.h"
#include "platform/fonts/fonts.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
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

cs charset_to_e_cs(uint32 windows_charset) {
  switch (windows_charset) {
    case 0: return cs::cs_ansi;
    case 1:
    case 255: return cs::cs_default;
    case 2: return cs::cs_symbol;
    case 128: return cs::cs_shift_jis;
    case 129: return cs::cs_hangul;
    case 134: return cs::cs_gb2312;
    case 136: return cs::cs_big5;
    case 130: return cs::cs_johab;
    case 177: return cs::cs_hebrew;
    case 178: return cs::cs_arabic;
    case 161: return cs::cs_greek;
    case 162: return cs::cs_turkish;
    case 163: return cs::cs_vietnamese;
    case 222: return cs::cs_thai;
    case 238: return cs::cs_east_europe;
    case 204: return cs::cs_russian;
    case 77: return cs::cs_mac;
    case 186: return cs::cs_baltic;
    default:
      debug_output("OTHER CHAR SET");
      return cs::cs_default;
  }
}

HFONT create_point_font(const string& name, HDC dc, LOGFONTW* log_font) {
  LOGFONTW local{};
  LOGFONTW* record = log_font != nullptr ? log_font : &local;
  record->lfHeight = 180;
  const std::u16string face = platform::utf16_of_utf8(std::string(name.c_str()));
  const std::size_t length = std::min<std::size_t>(face.size(), 31);
  std::copy(face.begin(), face.begin() + static_cast<std::ptrdiff_t>(length), record->lfFaceName);
  record->lfFaceName[length] = u'\0';
  return create_point_font_indirect(record, dc);
}

HFONT create_point_font_indirect(LOGFONTW* log_font, HDC dc) {
  POINT points[2] = {{0, MulDiv(GetDeviceCaps(dc, LOGPIXELSY), log_font->lfHeight, 720)}, {0, 0}};
  DPtoLP(dc, points, 2);
  log_font->lfHeight = -std::abs(points[0].y - points[1].y);
  log_font->lfQuality = 4;  // ANTIALIASED_QUALITY
  HFONT font = CreateFontIndirectW(log_font);
  if (font != nullptr && GetObjectW(font, sizeof(LOGFONTW), log_font) != 0) debug_output("got log font");
  return font;
}

namespace {

std::u32string code_points(const string& text) {
  std::vector<uint32> points(static_cast<std::size_t>(text.get_length()) + 1);
  const strsize count = str::utf8_to_utf32(text.get_length(), points.data(), text.c_str());
  return std::u32string(points.begin(), points.begin() + count);
}

// The script sets measured in the second pass, as Windows character-set codes in their order.
constexpr uint32 scripts_to_try[] = {136, 134, 128, 2, 177, 178, 161, 162, 163, 222, 238, 204, 130, 129, 186};

// The sets a family is made for, in the order a font's code pages list them (Latin 1, Latin 2,
// Cyrillic, Greek, Turkish, Hebrew, Arabic, Baltic, Vietnamese, Thai, Japanese, Simplified
// Chinese, Korean, Traditional Chinese), each known by a language fontconfig checks.
struct set_language {
  cs set;
  const char* language;
};
constexpr set_language set_languages[] = {
    {cs::cs_east_europe, "pl"}, {cs::cs_russian, "ru"}, {cs::cs_greek, "el"},     {cs::cs_turkish, "tr"},
    {cs::cs_hebrew, "he"},      {cs::cs_arabic, "ar"},  {cs::cs_baltic, "lt"},    {cs::cs_vietnamese, "vi"},
    {cs::cs_thai, "th"},        {cs::cs_shift_jis, "ja"}, {cs::cs_gb2312, "zh-cn"}, {cs::cs_hangul, "ko"},
    {cs::cs_big5, "zh-tw"},
};

const std::u32string latin_letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// One enumeration: the caller's arrays and the memory device context the samples are measured on.
class font_enum_context {
 public:
  font_enum_context(string_array<>& names, array<cs>& sets) : m_names(names), m_sets(sets) {
    m_dc = CreateCompatibleDC(nullptr);
    const platform::fonts::family_list families;
    // Only scalable families are listed, so the raster and device switches have nothing to skip.
    for (std::size_t f = 0; f < families.size(); ++f) add_family(families, f);
    for (int i = 0; i < m_names.get_size(); ++i) settle_script(families, i);
  }
  ~font_enum_context() {
    if (m_dc != nullptr) DeleteDC(m_dc);
  }
  font_enum_context(const font_enum_context&) = delete;
  font_enum_context& operator=(const font_enum_context&) = delete;

 private:
  void add_family(const platform::fonts::family_list& families, std::size_t f) {
    const std::string& name = families.name(f);
    if (name.size() > 1 && name[0] == '@') return;
    std::vector<cs> styles;
    if (families.covers(f, latin_letters)) styles.push_back(cs::cs_ansi);
    for (const set_language& entry : set_languages) {
      if (families.supports_language(f, entry.language)) styles.push_back(entry.set);
    }
    if (styles.empty()) styles.push_back(cs::cs_default);
    for (const cs set : styles) add_style(name, set);
  }

  int find(const char* name, int from = 0) const {
    for (int i = from; i < m_names.get_size(); ++i)
      if (m_names[i] == name) return i;
    return -1;
  }

  // One style of the current family: its first set is taken; a later one replaces a Western or
  // default entry of the name, else is added once.
  // (A style's face is its family's name here: fontconfig has no per-script face names.)
  void add_style(const std::string& face, cs set) {
    const int at = find(face.c_str());
    if (at >= 0 && (m_sets[at] == cs::cs_ansi || m_sets[at] == cs::cs_default)) {
      if (set != cs::cs_ansi && set != cs::cs_default) debug_output("test");
      m_sets[at] = set;
      return;
    }
    if (at >= 0) {
      for (int i = at; i >= 0; i = find(face.c_str(), i + 1))
        if (m_sets[i] == set) return;
    }
    m_names.add(face.c_str());
    m_sets.add(set);
  }

  // The width × height the family draws of the sample's characters it has (a family draws nothing
  // of a script it lacks); 0 when it has none of them or the font cannot be made.
  int64 sample_area(const platform::fonts::family_list& families, std::size_t f, uint32 code, const string& sample) {
    const std::u32string held = families.held(f, code_points(sample));
    if (held.empty()) return 0;
    LOGFONTW record{};
    record.lfCharSet = static_cast<BYTE>(code);
    HFONT font = create_point_font(string(families.name(f).c_str()), m_dc, &record);
    if (font == nullptr) return 0;
    HGDIOBJ previous = SelectObject(m_dc, font);
    std::u16string wide;
    for (const char32_t c : held) {
      if (c >= 0x10000) {
        wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        wide += static_cast<char16_t>(c);
      }
    }
    SIZE extent{};
    const bool measured = GetTextExtentPoint32W(m_dc, wide.c_str(), static_cast<int>(wide.size()), &extent) != FALSE;
    SelectObject(m_dc, previous);
    DeleteObject(font);
    return measured ? static_cast<int64>(extent.cx) * extent.cy : 0;
  }

  // A Western or default entry takes the script whose sample its family draws larger than any
  // before, when exactly one does; with several, its later entries go.
  void settle_script(const platform::fonts::family_list& families, int index) {
    if (m_sets[index] != cs::cs_ansi && m_sets[index] != cs::cs_default) return;
    std::size_t f = families.size();
    for (std::size_t i = 0; i < families.size(); ++i)
      if (m_names[index] == families.name(i).c_str()) f = i;
    if (f == families.size()) return;  // an entry the caller brought
    int64 best_area = 0;
    cs best = m_sets[index];
    int improvements = 0;
    for (const uint32 code : scripts_to_try) {
      const cs set = charset_to_e_cs(code);
      const string sample = sample_text(set);
      if (sample.is_empty()) continue;
      const int64 area = sample_area(families, f, code, sample);
      if (area > best_area) {
        best_area = area;
        best = set;
        ++improvements;
      }
    }
    if (improvements == 1) {
      m_sets[index] = best;
    } else if (improvements > 1) {
      const string name = m_names[index];
      for (int i = find(name.c_str(), index + 1); i >= 0; i = find(name.c_str(), i)) {
        m_names.remove_at(i);
        m_sets.remove_at(i);
      }
    }
  }

  string_array<>& m_names;
  array<cs>& m_sets;
  HDC m_dc = nullptr;
};

}  // namespace

void enumerate_fonts(string_array<>& names, array<cs>& character_sets) {
  {
    const font_enum_context context(names, character_sets);
  }
  // Sorted together by the bytes of the names, each set staying with its name.
  std::vector<std::pair<std::string, cs>> found;
  for (int i = 0; i < names.get_size(); ++i) found.emplace_back(names[i].c_str(), character_sets[i]);
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  names.remove_all();
  character_sets.remove_all();
  for (const auto& [name, set] : found) {
    names.add(name.c_str());
    character_sets.add(set);
  }
}

}  // namespace windows
