// Localised string tables: texts by locale, schema and key loaded from "uistr" files, the
// contexts that search them in locale/schema order, and keyed localised texts.
#pragma once

#include "containers/array.h"
#include "containers/map.h"
#include "containers/ref_array.h"
#include "containers/smart_pointer.h"
#include "multithreading/mutex.h"
#include "object_model/object.h"
#include "text/id.h"
#include "text/locale_schema.h"
#include "text/string.h"

namespace quelm {

// Key id -> text.
class str_schema : public map<id, const id&, string, const string&> {
public:
  static constexpr unsigned int bucket_count = 4096;
  str_schema() { m_nHashSize = bucket_count; }
  str_schema(const str_schema& other) : object(), map() {
    m_nHashSize = bucket_count;
    add_all(other);
  }
  str_schema& operator=(const str_schema& other) {
    map::operator=(other);
    return *this;
  }
  // The key's text, or null when the table has none (no entry is made).
  const string* find_text(const id& key) const {
    const assoc* node = find_assoc(key);
    return node == nullptr ? nullptr : &node->m_element2;
  }
};

// Schema id -> table.
class str_locale : public map<id, const id&, str_schema, const str_schema&> {
public:
  static constexpr unsigned int bucket_count = 256;
  str_locale() { m_nHashSize = bucket_count; }
  str_locale(const str_locale& other) : object(), map() {
    m_nHashSize = bucket_count;
    add_all(other);
  }
  str_locale& operator=(const str_locale& other) {
    map::operator=(other);
    return *this;
  }
  str_schema* find_schema(const id& schema) const {
    const assoc* node = find_assoc(schema);
    return node == nullptr ? nullptr : const_cast<str_schema*>(&node->m_element2);
  }
};

class str_context;

// Locale id -> schemas, with the built-in "en"/"en" and "_std"/"_std" tables. Every operation
// holds the table set's mutex for its whole duration.
class str : public map<id, const id&, str_locale, const str_locale&> {
public:
  static constexpr unsigned int bucket_count = 64;

  explicit str(quelm::application* app = nullptr);
  str(const str&) = delete;
  str& operator=(const str&) = delete;
  ~str() override;

  // Loads <matter folder>/app/appmatter/main. The directory service that knows the
  // application's matter folder is not there yet, so the caller names it.
  bool load(const char* matter_folder);
  // Every <root>/<locale>/<schema>/uistr/<file>; ".svn" entries skipped, names in byte order.
  // False when the root is not a folder.
  bool load_folder(const char* root);
  // One uistr file; false when it cannot be read.
  bool load_uistr(const id& locale, const id& schema, const char* path);
  // Parses uistr text into [locale][schema]; returns the number of entries stored.
  int load_uistr_text(const id& locale, const id& schema, const char* text, strsize length);
  void set(const id& key, const id& locale, const id& schema, const string& text);

  string get(str_context* context, const id& key, bool key_fallback = true);
  string get(str_context* context, const id& key, const id& locale, const id& schema, bool key_fallback = true);
  void get_all(array<string>& out, str_context* context, const id& key);
  void get_array(array<string>& out, str_context* context, const id& key);
  bool begins_eat_ci(string& text, str_context* context, const id& key);
  bool matches_ci(const char* text, str_context* context, const id& key);
  bool equals_ci(str_context* context, const id& key, const char* text);

  str_locale* find_locale(const id& locale) const;
  str_schema* find_table(const id& locale, const id& schema) const;
  str_schema* en_table() const { return m_en; }
  str_schema* std_table() const { return m_std; }
  ::mutex& get_lock() { return m_lock; }

private:
  friend class str_context;
  // The tables of the context's search list, in order (binding the context first).
  void search_list(str_context* context, ref_array<str_schema>& out);

  str_schema* m_en;
  str_schema* m_std;
  ::mutex m_lock;
};

class str_context : virtual public object {
public:
  explicit str_context(quelm::application* app = nullptr);
  ~str_context() override;

  // Texts of get_array(key) each put (regular-expression characters escaped) in place of
  // every "%1" of the template's text; the first pattern that matches gives the captures.
  virtual bool match(array<string>& captures, const char* text, const id& template_id, const id& key);

  ::str::international::locale_schema& get_locale_schema() { return *m_locale_schema; }
  // Replaces the list; a bound context selects its tables again when the list changed.
  void set_locale_schema(::str::international::locale_schema* list);
  // Binds the context to a table set and selects its tables from its list.
  void prepare(str* table_set);
  str* get_table_set() const { return m_str; }

private:
  friend class str;

  // Made by the constructor, or the list handed over through set_locale_schema.
  smart_pointer<::str::international::locale_schema> m_locale_schema;
  str* m_str;
  str_locale* m_locale;
  str_schema* m_table_a;
  str_schema* m_table_b;
  str_schema* m_table_c;
  str_schema* m_table_d;
  ref_array<str_schema> m_search;
  ::mutex m_match_lock;
};

// A key's localised text, asked of its owner when the key is assigned.
class localised_text {
public:
  explicit localised_text(object* owner) : m_owner(owner) {}

  localised_text& operator=(const char* key);
  localised_text& operator=(const string& key) { return *this = key.c_str(); }

  const string& text() const { return m_text; }
  const string& key() const { return m_key; }
  operator const string&() const { return m_text; }  // NOLINT: used where a text is expected

private:
  object* m_owner;
  string m_text;
  string m_key;
};

// "\\r" -> carriage return, "\\n" -> line feed.
string unescape_crlf(const char* text);

}  // namespace quelm
