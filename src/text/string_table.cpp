// Localised string tables: uistr loading, the context's search list and the lookups over it.
#include "text/string_table.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "object_model/whole_file.h"
#include "text/id_pool.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/parse.h"
#include "text/str.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace quelm {

namespace {
const id& std_id() { return id_pool::get()[id_pool::pos_std]; }
const id& en_id() { return id_pool::get()[id_pool::pos_en]; }

// Bytes of the character at p, never past end and never 0, so every scan advances (a NUL
// has no sequence length of its own).
strsize step_at(const char* p, const char* end) {
  const int n = ::str::utf8_trailing(*p) + 1;
  const strsize step = n > 0 ? n : 1;
  // The step is cut at end, so a character whose last bytes are missing is taken as far as it
  // goes. p must lie before end, or the step would be 0.
  return std::min<strsize>(step, static_cast<strsize>(end - p));
}

const char* skip_white(const char* p, const char* end) {
  while (p < end && ::str::ch::is_whitespace(p, end)) p += step_at(p, end);
  return p;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// One logical line: "key" = 'value'. Lines of any other shape are skipped; the rest of the
// file is still read.
bool parse_entry(const char* p, const char* end, string& key, string& value) {
  p = skip_white(p, end);
  if (p >= end || !is_quote(*p)) return false;
  // The opening quote decides the closing one, so the other kind may stand inside: "it's" is a
  // valid key. Backslashes have no special meaning in a key.
  const char key_quote = *p++;
  const char* key_begin = p;
  while (p < end && *p != key_quote) ++p;
  if (p >= end) return false;
  key.assign(key_begin, static_cast<strsize>(p - key_begin));
  p = skip_white(p + 1, end);
  if (p >= end || *p != '=') return false;
  p = skip_white(p + 1, end);
  if (p >= end || !is_quote(*p)) return false;
  const char value_quote = *p++;
  value = string();
  while (p < end) {
    const char c = *p;
    // Reaching the closing quote is the one successful end, and the rest of the line is ignored. A
    // line that ends first returns false with key and value possibly changed, so callers must use
    // them only after true.
    if (c == value_quote) return true;
    if (c == '\\' && p + 1 < end && (p[1] == 'r' || p[1] == 'n')) {
      value.append_char(p[1] == 'r' ? '\r' : '\n');
      p += 2;
      continue;
    }
    if (c == '\\') {
      // Kept; the next character is read normally, so it does not protect a quote.
      value.append_char('\\');
      ++p;
      continue;
    }
    const strsize n = step_at(p, end);
    value.append(p, n);
    p += n;
  }
  return false;
}

bool is_svn(const std::filesystem::path& entry) { return entry.filename() == ".svn"; }

// Entries of a folder in byte order of their names; nothing for a missing or non-folder path.
std::vector<std::filesystem::path> list_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error))
    if (!is_svn(it->path())) out.push_back(it->path());
  // The order of a directory iterator is unspecified. Sorting fixes the order in which files are
  // loaded, and so which text wins when two files of one folder define the same key: the one from
  // the later name.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
  return out;
}

// Backslash and the characters a pattern gives meaning to are preceded by a backslash.
string escape_pattern(const char* text) {
  string out;
  for (const char* p = text; *p != '\0'; ++p) {
    // The loop stops before the terminator, which matters because strchr would also find that.
    // "a.b" becomes "a\.b".
    if (std::strchr("\\^$.|?*+()[]{}-/", *p) != nullptr) out.append_char('\\');
    out.append_char(*p);
  }
  return out;
}
}  // namespace

// ---- str --------------------------------------------------------------------------------

str::str(quelm::application* app) : object(app), m_en(nullptr), m_std(nullptr), m_lock(app) {
  m_nHashSize = bucket_count;
  // operator[] creates missing entries, so both pointers are set before a file is loaded. The
  // addresses are kept for later lookups, so these entries must not move or be removed.
  m_en = &(*this)[en_id()][en_id()];
  m_std = &(*this)[std_id()][std_id()];
}

str::~str() = default;

str_locale* str::find_locale(const id& locale) const {
  const assoc* node = find_assoc(locale);
  return node == nullptr ? nullptr : const_cast<str_locale*>(&node->m_element2);
}

str_schema* str::find_table(const id& locale, const id& schema) const {
  const str_locale* l = find_locale(locale);
  return l == nullptr ? nullptr : l->find_schema(schema);
}

void str::set(const id& key, const id& locale, const id& schema, const string& text) {
  single_lock lock(&m_lock);
  (*this)[locale][schema][key] = text;
}

bool str::load(const char* matter_folder) {
  if (matter_folder == nullptr) return false;
  const std::filesystem::path root = std::filesystem::path(matter_folder) / "app" / "appmatter" / "main";
  return load_folder(root.c_str());
}

bool str::load_folder(const char* root) {
  if (root == nullptr) return false;
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return false;
  // The lock is held over the whole load, so get and the other locked lookups do not see a
  // half-loaded set. load_uistr_text takes it again on the same thread, so it must allow nested
  // locking.
  single_lock lock(&m_lock);
  // The folder names give the ids: root/en/std/uistr/a.txt is loaded as locale "en" and schema
  // "std". A plain file in place of a locale or schema folder lists no entries and adds nothing.
  for (const auto& locale_folder : list_entries(root)) {
    const id locale(locale_folder.filename().c_str());
    for (const auto& schema_folder : list_entries(locale_folder)) {
      const id schema(schema_folder.filename().c_str());
      // A file that cannot be read is passed over and the others are still loaded; the method
      // returns true once root is a folder.
      for (const auto& file : list_entries(schema_folder / "uistr")) load_uistr(locale, schema, file.c_str());
    }
  }
  return true;
}

bool str::load_uistr(const id& locale, const id& schema, const char* path) {
  std::error_code error;
  if (path == nullptr || !std::filesystem::is_regular_file(path, error)) return false;
  std::string bytes;
  if (!read_whole_file(path, bytes, static_cast<std::size_t>(string::max_capacity))) return false;
  load_uistr_text(locale, schema, bytes.data(), static_cast<strsize>(bytes.size()));
  return true;
}

int str::load_uistr_text(const id& locale, const id& schema, const char* text, strsize length) {
  if (text == nullptr || length <= 0) return 0;
  single_lock lock(&m_lock);
  str_schema& table = (*this)[locale][schema];
  ::str::parse cursor(text, length);
  string joined, key, value;
  int stored = 0;
  while (cursor.position < length) {
    strsize begin = 0, end = 0;
    bool complete = true;
    cursor.line_bounds(begin, end, complete);
    const char* line = text + begin;
    strsize line_length = end - begin;
    if (!complete) {
      // Continued lines are joined without their breaks, the backslashes kept.
      joined.assign(line, line_length);
      while (!complete && cursor.position < length) {
        cursor.line_bounds(begin, end, complete);
        joined.append(text + begin, end - begin);
      }
      line = joined.c_str();
      line_length = joined.get_length();
    }
    if (parse_entry(line, line + line_length, key, value)) {
      // A repeated key overwrites the earlier text, yet both lines are counted, so the result can
      // exceed the number of keys.
      table[id(key)] = value;
      ++stored;
    }
  }
  return stored;
}

// Callers hold m_lock. The order of the list is the order of preference. The clean-up goes from
// the back so that remove_at does not shift entries still to be looked at: for A, null, A it drops
// index 2, then index 1, and keeps the first A.
void str::search_list(str_context* context, ref_array<str_schema>& out) {
  // Preparation is done once per table set. A table created later enters the context's list only
  // after prepare runs again, while new texts in tables already listed are found at once.
  if (context->m_str != this) context->prepare(this);
  out.add(context->m_table_a);
  out.add(context->m_table_b);
  for (int i = 0; i < context->m_search.get_size(); ++i) out.add(context->m_search[i]);
  out.add(context->m_table_c);
  out.add(m_en);
  out.add(context->m_table_d);
  out.add(m_std);
  // Absent tables are skipped, and a table reached a second time adds nothing new.
  for (int i = out.get_size() - 1; i >= 0; --i)
    if (out[i] == nullptr || out.find_first(out[i]) < i) out.remove_at(i);
}

string str::get(str_context* context, const id& key, bool key_fallback) {
  if (context == nullptr) return string();
  single_lock lock(&m_lock);
  ref_array<str_schema> tables;
  search_list(context, tables);
  for (int i = 0; i < tables.get_size(); ++i) {
    const string* text = tables[i]->find_text(key);
    // An empty text counts as missing, so the search goes on to the next table.
    if (text != nullptr && !text->is_empty()) return *text;
  }
  return key_fallback ? key.to_string() : string();
}

string str::get(str_context* context, const id& key, const id& locale, const id& schema, bool key_fallback) {
  if (context == nullptr) return string();
  single_lock lock(&m_lock);
  if (!locale.is_empty()) {
    if (const str_locale* l = find_locale(locale)) {
      // When schema equals locale, the lookup further down covers the case. The order is the
      // schema's table in the locale, the locale's own table, then the context's search list.
      if (!schema.is_empty() && schema != locale) {
        if (const str_schema* t = l->find_schema(schema)) {
          const string* text = t->find_text(key);
          if (text != nullptr && !text->is_empty()) return *text;
        }
      }
      if (const str_schema* t = l->find_schema(locale)) {
        const string* text = t->find_text(key);
        if (text != nullptr && !text->is_empty()) return *text;
      }
    }
  }
  return get(context, key, key_fallback);
}

// Appends to out without clearing it, one text per table that has one, in search order. get_array
// relies on this to collect several keys into one array.
void str::get_all(array<string>& out, str_context* context, const id& key) {
  if (context == nullptr) return;
  single_lock lock(&m_lock);
  ref_array<str_schema> tables;
  search_list(context, tables);
  for (int i = 0; i < tables.get_size(); ++i) {
    const string* text = tables[i]->find_text(key);
    if (text != nullptr && !text->is_empty()) out.add(*text);
  }
}

void str::get_array(array<string>& out, str_context* context, const id& key) {
  if (context == nullptr) return;
  single_lock lock(&m_lock);
  get_all(out, context, key);
  const string base = key.to_string();
  for (int index = 0;; ++index) {
    const int before = out.get_size();
    get_all(out, context, id(base + "[" + std::to_string(index).c_str() + "]"));
    // The first index without a text ends the list: with key[0] and key[2] stored but not key[1],
    // key[2] is not reached.
    if (out.get_size() == before) break;
  }
}

bool str::begins_eat_ci(string& text, str_context* context, const id& key) {
  if (context == nullptr) return false;
  single_lock lock(&m_lock);
  ref_array<str_schema> tables;
  search_list(context, tables);
  for (int i = 0; i < tables.get_size(); ++i) {
    // The built-in standard table never takes part, wherever it stands in the list.
    if (tables[i] == m_std) continue;
    const string* t = tables[i]->find_text(key);
    if (t == nullptr || t->is_empty()) continue;
    if (text.begins_ci(t->c_str())) {
      // text loses as many bytes as the translation has: "Open file" with the translation "open"
      // leaves " file". The first matching table decides, not the longest translation.
      text = text.mid(t->get_length());
      return true;
    }
  }
  return false;
}

bool str::matches_ci(const char* text, str_context* context, const id& key) {
  if (context == nullptr || text == nullptr) return false;
  single_lock lock(&m_lock);
  ref_array<str_schema> tables;
  search_list(context, tables);
  for (int i = 0; i < tables.get_size(); ++i) {
    const string* t = tables[i]->find_text(key);
    if (t != nullptr && !t->is_empty() && ::str::compare_ci(t->c_str(), text) == 0) return true;
  }
  return false;
}

bool str::equals_ci(str_context* context, const id& key, const char* text) {
  if (context == nullptr) return false;
  single_lock lock(&m_lock);
  ref_array<str_schema> tables;
  search_list(context, tables);
  const char* wanted = text == nullptr ? "" : text;
  for (int i = 0; i < tables.get_size(); ++i) {
    // A table without the key compares as an empty text.
    const string* t = tables[i]->find_text(key);
    // Unlike in matches_ci, a missing key takes part in the comparison, so an empty or null text
    // is equal as soon as one table lacks the key.
    if (msvc::stricmp(t == nullptr ? "" : t->c_str(), wanted) == 0) return true;
  }
  return false;
}

// ---- str_context ------------------------------------------------------------------------

str_context::str_context(quelm::application* app)
    : object(app),
      m_locale_schema(adopt_new(new ::str::international::locale_schema(app))),
      m_str(nullptr),
      m_locale(nullptr),
      m_table_a(nullptr),
      m_table_b(nullptr),
      m_table_c(nullptr),
      m_table_d(nullptr),
      m_match_lock(app) {}

str_context::~str_context() = default;

void str_context::set_locale_schema(::str::international::locale_schema* list) {
  if (list == m_locale_schema.get()) return;
  m_locale_schema = list;
  if (m_str != nullptr) {
    single_lock lock(&m_str->get_lock());
    prepare(m_str);
  }
}

void str_context::prepare(str* table_set) {
  m_str = table_set;
  m_locale = nullptr;
  // Cleared before the early return below, so that no pointer into the former table set stays
  // behind.
  m_table_a = m_table_b = m_table_c = m_table_d = nullptr;
  m_search.remove_all();
  if (table_set == nullptr || m_locale_schema.get() == nullptr) return;
  single_lock lock(&table_set->get_lock());
  const ::str::international::locale_schema& list = *m_locale_schema;
  const id& locale = list.m_current_locale;
  const id& schema = list.m_current_schema;
  m_locale = table_set->find_locale(locale);
  if (m_locale != nullptr) {
    if (!schema.is_empty() && schema != locale) m_table_a = m_locale->find_schema(schema);
    m_table_b = m_locale->find_schema(locale);
  }
  // The current schema taken as a locale key.
  if (const str_locale* by_schema = table_set->find_locale(schema)) {
    m_table_c = by_schema->find_schema(en_id());
    m_table_d = by_schema->find_schema(std_id());
  }
  comparable_array<id> absent;
  for (int i = 0; i < list.get_count(); ++i) {
    const id& l = list.locale_at(i);
    const id& s = list.schema_at(i);
    if (absent.find_first(l) >= 0) continue;
    const str_locale* tables = table_set->find_locale(l);
    if (tables == nullptr) {
      absent.add(l);
      continue;
    }
    // For l "en" and s "app" the tables are added in the order en/app, en/en, en/std. The tests on
    // s leave out tables that s has already named.
    if (str_schema* t = tables->find_schema(s)) m_search.add(t);
    if (s != l)
      if (str_schema* t = tables->find_schema(l)) m_search.add(t);
    if (s != std_id())
      if (str_schema* t = tables->find_schema(std_id())) m_search.add(t);
  }
}

bool str_context::match(array<string>& captures, const char* text, const id& template_id, const id& key) {
  if (m_str == nullptr || text == nullptr) return false;
  // This lock is taken before the table set's own lock, which get_array takes below. Code that
  // needs both must keep this order, or two threads could block each other.
  single_lock lock(&m_match_lock);
  array<string> translations;
  m_str->get_array(translations, this, key);
  const string pattern_template = template_id.to_string();
  for (int i = 0; i < translations.get_size(); ++i) {
    string pattern = pattern_template;
    // Escaping makes the translation literal: the template "^%1 (.+)$" with "play" gives "^play
    // (.+)$", and the text "play jazz" then yields the capture "jazz".
    pattern.replace("%1", escape_pattern(translations[i].c_str()).c_str());
    std::cmatch found;
    try {
      const std::regex expression(pattern.c_str(), static_cast<std::size_t>(pattern.get_length()));
      // regex_search accepts a match inside the text, so a template must carry its own anchors to
      // demand the whole text.
      if (!std::regex_search(text, found, expression)) continue;
    } catch (const std::regex_error&) {
      continue;  // a template that does not compile matches nothing
    }
    captures.remove_all();
    // Group 0, the whole match, is left out. A group that took no part adds an empty string, so
    // that later captures keep their positions.
    for (std::size_t g = 1; g < found.size(); ++g)
      captures.add(found[g].matched ? string(found[g].first, static_cast<strsize>(found[g].length())) : string());
    return true;
  }
  return false;
}

// ---- small helpers ------------------------------------------------------------------------

localised_text& localised_text::operator=(const char* key) {
  m_key = key == nullptr ? "" : key;
  const id key_id(m_key);
  // Without an owner the key itself becomes the text. The lookup happens at assignment, so a later
  // change in the tables shows only after the key is assigned again.
  m_text = m_owner == nullptr ? (m_key.is_empty() ? string() : m_key) : m_owner->forward_to_app(key_id, m_key.c_str());
  return *this;
}

string unescape_crlf(const char* text) {
  string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    // On the last character p[1] is the terminator, so nothing past it is read. Other backslashes
    // are copied as they stand, so two backslashes and an 'n' become a backslash and a line feed.
    if (p[0] == '\\' && (p[1] == 'r' || p[1] == 'n')) {
      out.append_char(p[1] == 'r' ? '\r' : '\n');
      ++p;
      continue;
    }
    out.append_char(*p);
  }
  return out;
}

}  // namespace quelm
