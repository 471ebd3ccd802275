// Locale and schema lists: pairs in search order, region widening and finalisation.
#include "text/locale_schema.h"

#include <cstring>
#include <mutex>

#include "containers/map.h"
#include "text/id_pool.h"

namespace str::international {

namespace {
constexpr int grow_by = 256;

// Uses the unchecked subscript, so callers pass only pos_ constants. The reference points into the
// process's pool.
const id& pool_id(int position) { return id_pool::get()[position]; }
const id& std_id() { return pool_id(id_pool::pos_std); }
// This text is not in the well-known table, so it is interned on the first call and kept. It is
// the same id that right_to_left_schema would give for "_std".
const id& std_rl_id() {
  static const id value("_std_rl");
  return value;
}

// An empty id without text becomes an empty string, because to_string would give "(null)" for the
// null id and that would be taken for a locale name. An integer id such as 7 becomes "7".
string text_of(const id& value) {
  if (const char* text = value.c_str()) return string(text);
  return value.is_empty() ? string() : value.to_string();
}

// Unused places in locales are null and end the list early; a rule with four locales fills the
// array and ends with it.
struct region_rule {
  const char* code;
  const char* locales[4];
};

// The widening of two-letter codes, each list in the order it is searched.
constexpr region_rule region_rules[] = {
    {"se", {"sv-se", "sv"}},
    {"sv", {"sv-se", "se"}},
    {"at", {"de-at", "de", "de-de"}},
    {"br", {"pt-br", "pt", "es"}},
    {"pt", {"br", "pt-br", "es"}},
    {"es", {"br", "pt-br", "pt"}},
    {"ec", {"es", "br", "pt-br", "pt"}},
    {"mx", {"es", "br", "pt-br", "pt"}},
    {"pe", {"es", "br", "pt-br", "pt"}},
    {"cn", {"zh-cn", "zh-tw"}},
    {"hk", {"zh-cn", "zh-tw", "cn"}},
    {"tw", {"zh-tw", "zh-cn", "cn"}},
    {"ja", {"ja-jp", "jp"}},
    {"jp", {"ja-jp", "ja"}},
    {"ca", {"en-dorv", "en", "fr-dorv", "fr"}},
    {"en", {"en-us", "_std"}},
    {"uk", {"en-uk", "en-us"}},
};

struct well_known_code {
  const char* text;
  int position;
};
// Each text must have exactly two letters, because locale_id compares just the first two
// characters. A code left out, such as "se", still gets the same id through interning; the table
// only saves that step.
constexpr well_known_code well_known_codes[] = {
    {"at", id_pool::pos_at}, {"br", id_pool::pos_br}, {"cn", id_pool::pos_cn}, {"en", id_pool::pos_en},
    {"es", id_pool::pos_es}, {"ec", id_pool::pos_ec}, {"hk", id_pool::pos_hk}, {"ja", id_pool::pos_ja},
    {"jp", id_pool::pos_jp}, {"mx", id_pool::pos_mx}, {"pt", id_pool::pos_pt}, {"pe", id_pool::pos_pe},
    {"tw", id_pool::pos_tw},
};

// Schema -> its right-to-left form, shared by every list of the process.
struct right_to_left_cache {
  // Guards forms, which every list in the process shares.
  std::mutex lock;
  map<id, const id&, id, const id&> forms;
};
right_to_left_cache& rtl_cache() {
  static right_to_left_cache cache;
  return cache;
}
}  // namespace

locale_schema::locale_schema(quelm::application* app)
    : object(app), m_standard_fallback_off(false), m_keep_given_schema(true) {
  m_locales.set_size(0, grow_by);
  m_schemas.set_size(0, grow_by);
}

locale_schema::locale_schema(const locale_schema& source)
    : object(source),
      m_standard_fallback_off(source.m_standard_fallback_off),
      m_keep_given_schema(source.m_keep_given_schema),
      m_current_locale(source.m_current_locale),
      m_current_schema(source.m_current_schema),
      m_locales(source.m_locales),
      m_schemas(source.m_schemas) {}

locale_schema& locale_schema::operator=(const locale_schema& source) {
  if (&source == this) return *this;
  m_standard_fallback_off = source.m_standard_fallback_off;
  m_keep_given_schema = source.m_keep_given_schema;
  m_current_locale = source.m_current_locale;
  m_current_schema = source.m_current_schema;
  m_locales = source.m_locales;
  m_schemas = source.m_schemas;
  return *this;
}

locale_schema::~locale_schema() = default;

// Index i of both arrays together forms one pair, so the arrays must keep equal length and order.
// The size is taken from m_locales alone. Returns the first match, or -1.
int locale_schema::find_pair(const id& locale, const id& schema) const {
  const int n = m_locales.get_size();
  const id* locales = m_locales.get_data();
  const id* schemas = m_schemas.get_data();
  for (int i = 0; i < n; ++i)
    if (locales[i] == locale && schemas[i] == schema) return i;
  return -1;
}

bool locale_schema::append_if_absent(const id& locale, const id& schema) {
  if (find_pair(locale, schema) >= 0) return false;
  // Copies first: the arguments may be elements that the growth moves.
  const id l = locale, s = schema;
  m_locales.add(l);
  m_schemas.add(s);
  return true;
}

// Tries up to two pairs. When the current locale and schema are the same and that schema is passed
// in, the locale serves as its own schema. With both current ids "de", adding ("de-at", "de")
// appends ("de-at", "de-at") and then ("de-at", "de").
bool locale_schema::add_pair(const id& locale, const id& schema) {
  // The argument may be an element of m_locales, which the first append can move, and it is needed
  // again for the second.
  const id l = locale;
  bool added = false;
  if (m_keep_given_schema) {
    id s1 = schema;
    if (schema == m_current_schema && m_current_schema == m_current_locale) s1 = l;
    if (s1.is_empty()) s1 = std_id();
    added = append_if_absent(l, s1);
  }
  const id s2 = m_current_schema.is_empty() ? std_id() : m_current_schema;
  if (append_if_absent(l, s2)) return true;
  return added;
}

// The text needs no terminator at length, so a piece can be passed straight out of a longer
// locale. Each shortcut returns the same id that interning the characters would give.
id locale_schema::locale_id(const char* text, strsize length) {
  if (text == nullptr) return id::empty();
  if (length == 4 && text[0] == '_' && text[1] == 's' && text[2] == 't' && text[3] == 'd') return std_id();
  if (length == 2) {
    for (const well_known_code& code : well_known_codes)
      if (text[0] == code.text[0] && text[1] == code.text[1]) return pool_id(code.position);
  }
  if (length == 5 && std::memcmp(text, "pt-br", 5) == 0) return pool_id(id_pool::pos_pt_br);
  return id(string(text, length));
}

void locale_schema::add_region_variants(const char* text, strsize length, const id& schema) {
  if (text == nullptr || length != 2) return;
  const id s = schema;
  // A two-letter code is also tried doubled: "de" gives "de-de". The array holds no terminator,
  // hence the explicit length 5.
  if (text[0] != '-' && text[1] != '-') {
    const char doubled[5] = {text[0], text[1], '-', text[0], text[1]};
    add_pair(locale_id(doubled, 5), s);
  }
  for (const region_rule& rule : region_rules) {
    if (text[0] != rule.code[0] || text[1] != rule.code[1]) continue;
    for (const char* locale : rule.locales) {
      if (locale == nullptr) break;
      // Goes through add_pair and not back into this method, so widening is one level deep: "mx"
      // adds "es" without applying the rule for "es".
      add_pair(locale_id(locale, static_cast<strsize>(std::strlen(locale))), s);
    }
    break;
  }
}

void locale_schema::add_region_variants(const char* text, const id& schema) {
  if (text == nullptr) return;
  add_region_variants(text, static_cast<strsize>(std::strlen(text)), schema);
}

bool locale_schema::add_locale_variant(const id& locale, const id& schema) {
  // The current pair is fixed while still empty, even by a call that then returns false: two empty
  // ids set both to "_std".
  if (m_current_locale.is_empty()) m_current_locale = locale.is_empty() ? std_id() : locale;
  if (m_current_schema.is_empty()) m_current_schema = schema.is_empty() ? std_id() : schema;
  if (locale.is_empty() && schema.is_empty()) return false;
  const id l1 = locale.is_empty() ? m_current_locale : locale;
  const id s1 = schema.is_empty() ? m_current_schema : schema;
  const string text = text_of(l1);
  // Widening runs only when the pair was new, which keeps repeated calls from doing the work
  // again. A longer text such as "de-at" gets nothing from it here, since only two-letter codes
  // have variants.
  if (add_pair(l1, s1)) add_region_variants(text.c_str(), text.get_length(), s1);
  // The pieces between dashes, from the last to the first.
  strsize end = text.get_length();
  // For "de-at", end is 5 and the piece is "at"; then end is 2 and the piece is "de"; then end is
  // -1 and the loop stops. Without a dash the single piece is the whole locale, already listed
  // above, so nothing is added twice.
  while (end >= 0) {
    strsize begin = end;
    while (begin > 0 && text[begin - 1] != '-') --begin;
    const char* piece = text.c_str() + begin;
    const strsize length = end - begin;
    // An empty piece (a doubled or trailing dash) names no locale.
    if (length > 0 && add_pair(locale_id(piece, length), s1)) add_region_variants(piece, length, s1);
    end = begin - 1;
  }
  return true;
}

id locale_schema::right_to_left_schema(const id& schema) {
  right_to_left_cache& cache = rtl_cache();
  // Held across lookup, interning and storing, so two threads can't both add a form for one
  // schema.
  std::lock_guard<std::mutex> guard(cache.lock);
  id form;
  if (cache.forms.lookup(schema, form)) return form;
  form = id(text_of(schema) + "_rl");
  cache.forms.set_at(schema, form);
  return form;
}

bool locale_schema::finalize() {
  // Waits for the application's settings ("right_to_left_layout"): until they exist no
  // owner asks for a right-to-left layout.
  return finalize(false);
}

bool locale_schema::finalize(bool right_to_left) {
  // 1. Every locale also as its own schema, until a pass adds nothing.
  for (int i = 0; i < m_locales.get_size();) {
    const id l = m_locales[i];
    // An addition restarts the scan. This ends because only schemas for locales already listed are
    // added, and a second try for the same locale finds its pairs present.
    if (add_pair(l, l))
      i = 0;
    else
      ++i;
  }
  // 2. The part before the first dash follows its locale, once.
  for (int i = 0; i < m_locales.get_size();) {
    const string text = text_of(m_locales[i]);
    const strsize dash = text.find('-');
    if (dash >= 0) {
      const id parent = locale_id(text.c_str(), dash);
      // The parent is added only if no pair has it as locale, whatever the schema. A text starting
      // with a dash has an empty parent and is skipped.
      if (!parent.is_empty() && m_locales.find_first(parent) < 0) {
        const id schema = m_schemas[i];
        // Both arrays get their element at the same index, or every later pair would be
        // mismatched. With "pt-br" at 3, "pt" goes to 4 under the same schema. The restart ends,
        // since a parent has no dash and so no parent of its own.
        m_locales.insert_at(i + 1, parent);
        m_schemas.insert_at(i + 1, schema);
        i = 0;
        continue;
      }
    }
    ++i;
  }
  // 3. Right-to-left pairs are appended after everything else.
  comparable_array<id> new_locales, new_schemas;
  // Collected apart so that the standard pairs of step 4 can still go in ahead of them.
  new_locales.set_size(0, grow_by);
  new_schemas.set_size(0, grow_by);
  if (right_to_left) {
    const int n = m_locales.get_size();
    for (int i = 0; i < n; ++i) {
      if (m_schemas[i] == std_id()) continue;
      new_locales.add(m_locales[i]);
      new_schemas.add(right_to_left_schema(m_schemas[i]));
    }
    // A second pass puts every "_std_rl" pair behind all the specific right-to-left schemas.
    for (int i = 0; i < n; ++i) {
      if (m_schemas[i] == std_id()) continue;
      new_locales.add(m_locales[i]);
      new_schemas.add(std_rl_id());
    }
  }
  // 4. The standard schema behind every locale.
  if (!m_standard_fallback_off) {
    // The count is taken before the loop, as pairs appended here only repeat locales already
    // visited.
    const int n = m_locales.get_size();
    for (int i = 0; i < n; ++i) {
      const id l = m_locales[i];
      add_pair(l, std_id());
    }
  }
  // 5.
  for (int i = 0; i < new_locales.get_size(); ++i) {
    // Added directly, because add_pair would also try each locale with the current schema.
    m_locales.add(new_locales[i]);
    m_schemas.add(new_schemas[i]);
  }
  return true;
}

}  // namespace str::international
