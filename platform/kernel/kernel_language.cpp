// Locale names to Windows language ids.
#include "platform/kernel/kernel_language.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Maps the locale text of the environment to a Windows language id. GetUserDefaultLangID picks the
// variable, language_id_of_locale splits its value into language and territory, and the two tables
// supply the numbers that make_id packs. The tables are constant, so nothing is shared or cached
// between calls.
struct language_entry {
  const char* code;  // ISO 639-1
  WORD primary;
};

constexpr language_entry kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"vi", 0x2A},
};

// Sublanguages other than the default one (1) for the territories Windows tells apart.
struct territory_entry {
  // Lower case here and upper case for the territory, since the parser folds its input that way
  // and compares exactly.
  const char* language;
  const char* territory;
  WORD sublanguage;
};

constexpr territory_entry kTerritories[] = {
    {"pt", "PT", 2}, {"en", "GB", 2}, {"en", "AU", 3}, {"en", "CA", 4}, {"de", "CH", 2}, {"de", "AT", 3},
    {"fr", "BE", 2}, {"fr", "CA", 3}, {"fr", "CH", 4}, {"zh", "CN", 2}, {"zh", "HK", 3}, {"zh", "SG", 4},
    {"es", "MX", 2}, {"nl", "BE", 2}, {"sv", "FI", 2}, {"it", "CH", 2},
};

// English in GB is (2 << 10) | 0x09 = 0x0809.
WORD make_id(WORD primary, WORD sublanguage) { return static_cast<WORD>((sublanguage << 10) | primary); }

}  // namespace

namespace platform {

WORD language_id_of_locale(const char* locale) {
  // These names must be caught first: parsed as a language, "c" is in no table and would give 0.
  // The last test takes forms such as "C.UTF-8".
  if (locale == nullptr || *locale == 0 || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0 ||
      std::strncmp(locale, "C.", 2) == 0) {
    return make_id(0x09, 1);
  }
  std::string language;
  const char* p = locale;
  while (std::isalpha(static_cast<unsigned char>(*p))) {
    language += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    ++p;
  }
  std::string territory;
  // Only letters are collected, so reading stops at '.' or '@'. "de_AT@euro" gives "de" and "AT",
  // hence 0x0C07; "es_419" leaves the territory empty and gets the default sublanguage, 0x040A.
  if (*p == '_' || *p == '-') {
    ++p;
    while (std::isalpha(static_cast<unsigned char>(*p))) {
      territory += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      ++p;
    }
  }
  for (const language_entry& entry : kLanguages) {
    // The whole run of letters must match, so "fil" is not taken for "fi".
    if (language != entry.code) continue;
    // Stays 1 when the territory is missing or not listed: "pt_BR" gives 0x0416.
    WORD sublanguage = 1;
    for (const territory_entry& t : kTerritories) {
      if (language == t.language && territory == t.territory) sublanguage = t.sublanguage;
    }
    return make_id(entry.primary, sublanguage);
  }
  return 0;
}

}  // namespace platform

WORD GetUserDefaultLangID() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first non-empty variable decides, even when its language is unknown and the result is 0;
    // the later ones are not tried.
    if (value != nullptr && *value != 0) return platform::language_id_of_locale(value);
  }
  return platform::language_id_of_locale(nullptr);
}
