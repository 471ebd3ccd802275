// Font families from fontconfig, each with the character set its coverage points to.
#include "visual/font_enumeration.h"

#include <fontconfig/fontconfig.h>

#include <map>

namespace visual {

namespace {

// The first script a family covers, Latin first: the set a chooser shows it in.
int32 charset_of(FcCharSet* coverage) {
  if (coverage == nullptr) return charset_symbol;
  const struct {
    FcChar32 probe;
    int32 charset;
  } probes[] = {{'A', charset_ansi},      {0x3042, charset_shift_jis}, {0xD55C, charset_hangul}, {0x4E2D, charset_gb2312},
                {0x042F, charset_russian}, {0x03A9, charset_greek},    {0x05D0, charset_hebrew}, {0x0627, charset_arabic},
                {0x0E01, charset_thai}};
  for (const auto& p : probes)
    if (FcCharSetHasChar(coverage, p.probe)) return p.charset;
  return charset_symbol;
}

}  // namespace

bool font_enumeration::update() {
  std::lock_guard hold(lock);
  names.clear();
  display_names.clear();
  charsets.clear();
  // A configuration of our own, given back whole: the library's default one is never freed.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
  FcFontSet* fonts = pattern != nullptr && objects != nullptr ? FcFontList(config, pattern, objects) : nullptr;
  std::map<std::string, int32> families;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) continue;
    FcCharSet* coverage = nullptr;
    FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &coverage);
    const int32 charset = charset_of(coverage);
    auto [at, added] = families.emplace(reinterpret_cast<const char*>(family), charset);
    // A family whose faces differ keeps the widest answer: Latin wins.
    if (!added && charset == charset_ansi) at->second = charset_ansi;
  }
  for (const auto& [name, charset] : families) {
    names.push_back(name);
    display_names.push_back(name);
    charsets.push_back(charset);
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return fonts != nullptr;
}

std::string sample_text(int32 charset) {
  switch (charset) {
    case charset_shift_jis: return "サンプルテキスト";
    case charset_hangul:
    case charset_johab: return "샘플 텍스트";
    case charset_gb2312:
    case charset_big5: return "示例文本";
    case charset_hebrew: return "טקסט לדוגמה";
    case charset_arabic: return "نص بسيط";
    case charset_greek: return "Δείγμα κειμένου";
    case charset_turkish: return "Örnek yazı";
    case charset_vietnamese: return "văn bản mẫu";
    case charset_thai: return "ตัวอย่างข้อความ";
    case charset_east_europe: return "Sample Text";
    case charset_russian: return "Образец текста";
    default: return {};
  }
}

}  // namespace visual
