// Font families and their coverage over fontconfig.
#include "platform/fonts/fonts.h"

#include <fontconfig/fontconfig.h>

#include <map>

namespace platform::fonts {

// Reads the scalable fonts of a private fontconfig configuration once, in the constructor, and
// then answers coverage and language queries from what it kept. The three vectors run in parallel:
// one index names a family, its character sets and its language sets. Sets stay separate per font,
// so covers() can demand that a single font has the whole text while held() may mix fonts. The
// state holds its own references to the sets, released on destruction.
struct family_list::state {
  std::vector<std::string> names;
  std::vector<std::vector<FcCharSet*>> sets;
  std::vector<std::vector<FcLangSet*>> languages;
  ~state() {
    for (auto& list : sets)
      for (FcCharSet* set : list) FcCharSetDestroy(set);
    for (auto& list : languages)
      for (FcLangSet* set : list) FcLangSetDestroy(set);
  }
};

family_list::family_list() : m_state(std::make_unique<state>()) {
  // A configuration of our own, so nothing stays behind in fontconfig's process-wide one.
  FcConfig* config = FcInitLoadConfigAndFonts();
  // Without a configuration the list stays empty: size() is 0 and the index checks in the queries
  // answer false or an empty text.
  if (config == nullptr) return;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, FC_LANG, nullptr);
  FcFontSet* found = FcFontList(config, pattern, objects);
  std::map<std::string, std::size_t> index_of;
  for (int i = 0; found != nullptr && i < found->nfont; ++i) {
    FcChar8* family = nullptr;
    FcCharSet* set = nullptr;
    if (FcPatternGetString(found->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) continue;
    const std::string name = reinterpret_cast<const char*>(family);
    // emplace leaves an existing entry alone, so a second font of the family at index 0 gets added
    // == false and it->second == 0, and its sets join the first font's.
    auto [it, added] = index_of.emplace(name, m_state->names.size());
    if (added) {
      m_state->names.push_back(name);
      m_state->sets.emplace_back();
      m_state->languages.emplace_back();
    }
    // The pattern owns the set it returns, and FcFontSetDestroy below releases it, so a reference
    // of our own must be taken here.
    if (FcPatternGetCharSet(found->fonts[i], FC_CHARSET, 0, &set) == FcResultMatch && set != nullptr)
      m_state->sets[it->second].push_back(FcCharSetCopy(set));
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(found->fonts[i], FC_LANG, 0, &languages) == FcResultMatch && languages != nullptr)
      m_state->languages[it->second].push_back(FcLangSetCopy(languages));
  }
  if (found != nullptr) FcFontSetDestroy(found);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
}

family_list::~family_list() = default;

std::size_t family_list::size() const { return m_state->names.size(); }
const std::string& family_list::name(std::size_t index) const { return m_state->names.at(index); }

bool family_list::covers(std::size_t index, const std::u32string& text) const {
  if (text.empty() || index >= m_state->sets.size()) return false;
  for (FcCharSet* set : m_state->sets[index]) {
    bool all = true;
    for (const char32_t c : text) {
      // Spaces are skipped, so a font without a space glyph still covers "a b"; held() has no such
      // exception.
      if (c != U' ' && !FcCharSetHasChar(set, static_cast<FcChar32>(c))) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

std::u32string family_list::held(std::size_t index, const std::u32string& text) const {
  std::u32string out;
  if (index >= m_state->sets.size()) return out;
  for (const char32_t c : text) {
    for (FcCharSet* set : m_state->sets[index]) {
      if (FcCharSetHasChar(set, static_cast<FcChar32>(c))) {
        out += c;
        break;
      }
    }
  }
  return out;
}

bool family_list::supports_language(std::size_t index, const char* language) const {
  if (language == nullptr || index >= m_state->languages.size()) return false;
  for (FcLangSet* set : m_state->languages[index]) {
    if (FcLangSetHasLang(set, reinterpret_cast<const FcChar8*>(language)) == FcLangEqual) return true;
  }
  return false;
}

}  // namespace platform::fonts
