// The HTML entity table and the resolution of one reference.
#include "xml/html/entity_resolver.h"

#include <cstring>

#include "text/parse/c_string.h"
#include "text/parse/number_parse.h"
#include "text/str.h"

namespace {

struct named_entity {
  const char* name;
  uint32 code;
};

constexpr named_entity markup_entities[] = {{"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62}};

constexpr named_entity latin1_entities[] = {
    {"nbsp", 160},   {"iexcl", 161},  {"cent", 162},   {"pound", 163},  {"curren", 164}, {"yen", 165},
    {"brvbar", 166}, {"sect", 167},   {"uml", 168},    {"copy", 169},   {"ordf", 170},   {"laquo", 171},
    {"not", 172},    {"shy", 173},    {"reg", 174},    {"macr", 175},   {"deg", 176},    {"plusmn", 177},
    {"sup2", 178},   {"sup3", 179},   {"acute", 180},  {"micro", 181},  {"para", 182},   {"middot", 183},
    {"cedil", 184},  {"sup1", 185},   {"ordm", 186},   {"raquo", 187},  {"frac14", 188}, {"frac12", 189},
    {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},  {"Atilde", 195},
    {"Auml", 196},   {"Aring", 197},  {"AElig", 198},  {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201},
    {"Ecirc", 202},  {"Euml", 203},   {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206},  {"Iuml", 207},
    {"ETH", 208},    {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212},  {"Otilde", 213},
    {"Ouml", 214},   {"times", 215},  {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},
    {"Uuml", 220},   {"Yacute", 221}, {"THORN", 222},  {"szlig", 223},  {"agrave", 224}, {"aacute", 225},
    {"acirc", 226},  {"atilde", 227}, {"auml", 228},   {"aring", 229},  {"aelig", 230},  {"ccedil", 231},
    {"egrave", 232}, {"eacute", 233}, {"ecirc", 234},  {"euml", 235},   {"igrave", 236}, {"iacute", 237},
    {"icirc", 238},  {"iuml", 239},   {"eth", 240},    {"ntilde", 241}, {"ograve", 242}, {"oacute", 243},
    {"ocirc", 244},  {"otilde", 245}, {"ouml", 246},   {"divide", 247}, {"oslash", 248}, {"ugrave", 249},
    {"uacute", 250}, {"ucirc", 251},  {"uuml", 252},   {"yacute", 253}, {"thorn", 254},  {"yuml", 255},
};
static_assert(std::size(latin1_entities) == 96, "every code point from 160 to 255 has its entity");

// No reference this table can resolve is longer: "&#x" and the hexadecimal digits of U+10FFFF
// with leading zeros to spare, or the longest name.
constexpr int longest_reference = 32;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool equals_ci(const char* a, std::size_t n, const char* b) { return str::iequals(std::string_view(a, n), b); }

// The name as the table spells it: the letter case of the few names that exist in both cases
// follows the first letter, every other name is looked up in lower case.
string table_spelling(const char* name, std::size_t n) {
  std::string s(name, n);
  const bool first_upper = name[0] >= 'A' && name[0] <= 'Z';
  if (equals_ci(name, n, "eth") || equals_ci(name, n, "thorn")) {
    for (char& c : s) c = first_upper ? str::char_upper(c) : str::char_lower(c);
  } else if (equals_ci(name, n, "oslash") || equals_ci(name, n, "aelig")) {
    s = first_upper ? (str::char_lower(name[1]) == 's' ? "Oslash" : "AElig")
                      : (str::char_lower(name[1]) == 's' ? "oslash" : "aelig");
  } else {
    static const char* const accents[] = {"grave", "acute", "circ", "uml", "tilde", "cedil", "ring"};
    bool accented = false;
    for (const char* a : accents) accented = accented || equals_ci(name + 1, n - 1, a);
    for (std::size_t i = accented ? 1 : 0; i < n; ++i) s[i] = str::char_lower(s[i]);
  }
  return string(s);
}

}  // namespace

HTMLEntityResolver::CharEntityRefs::CharEntityRefs() : object() {
  for (const named_entity& e : markup_entities) m_table.set_at(string(e.name), e.code);
  for (const named_entity& e : latin1_entities) m_table.set_at(string(e.name), e.code);
}

HTMLEntityResolver::CharEntityRefs::~CharEntityRefs() = default;

bool HTMLEntityResolver::CharEntityRefs::lookup(const string& name, uint32& code) const {
  const auto* found = m_table.find_assoc(name);
  if (found == nullptr) return false;
  code = found->m_element2;
  return true;
}

int HTMLEntityResolver::resolve_entity(const char* text, string& out, const CharEntityRefs& table) {
  if (text == nullptr || table.get_count() == 0) return 0;
  const char* p = text;
  while (is_space(*p)) ++p;
  if (*p != '&') return 0;
  // The ";" is looked for nearby only: a text of many ampersands stays linear to read.
  const char* semicolon = p + 1;
  while (*semicolon != '\0' && *semicolon != ';' && semicolon - p <= longest_reference) ++semicolon;
  if (*semicolon != ';' || semicolon - p < 3) return 0;
  const int consumed = static_cast<int>(semicolon + 1 - text);
  uint32 code = 0;
  if (p[1] == '#') {
    const bool hex = p[2] == 'x' || p[2] == 'X';
    const char* digit = hex ? p + 3 : p + 2;
    if (!hex && !(*digit >= '0' && *digit <= '9')) return 0;
    if (digit == semicolon) return 0;
    uint64 value = 0;
    for (; digit < semicolon; ++digit) {
      const char c = *digit;
      const int d = hex ? str::hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) return 0;
      value = value * (hex ? 16 : 10) + static_cast<uint64>(d);
      if (value > 0x10FFFF) return 0;
    }
    // No character: NUL and the UTF-16 surrogate halves.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code = static_cast<uint32>(value);
  } else {
    if (!table.lookup(table_spelling(p + 1, static_cast<std::size_t>(semicolon - p - 1)), code)) return 0;
  }
  out = str::code_point_to_utf8(code);
  return consumed;
}
