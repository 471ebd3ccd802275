// The second-layer application's string tables: small XML files in the application's matter,
// localised through the matter search and loaded into the application's tables.
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "multithreading/single_lock.h"
#include "quelm/session.h"
#include "text/locale_schema.h"
#include "text/string_table.h"
#include "xml/document.h"
#include "xml/node.h"
#include "zorth/application.h"

namespace zorth {

// Fills the application's string tables from XML files and looks strings up by key. A load finds
// the localised file, builds a complete set and files it in string_tables. A lookup runs from
// get_string, which keeps its answers in string_cache, through load_string_locked to load_string,
// which also accepts an XML fragment. These methods take the application's mutex again inside one
// another, so it must let its owner lock it repeatedly.
void application::load_string_table(const char* table, const char* name) {
  const std::string table_id = table != nullptr ? table : "";
  const std::string table_name = name != nullptr ? name : "";
  if (m_psystem == nullptr || m_psystem->m_pdir_system.is_null()) return;
  ::file::dir::system& dirs = *m_psystem->m_pdir_system;
  defer_create_mutex();
  single_lock hold(get_mutex());
  const ::file::path base =
      dirs.appmatter_under(dirs.install_root(), table_id.empty() ? app_id : string(table_id.c_str()));
  // Table app with name menu reads menu.xml and is filed under app\menu; without a name the file
  // is stringtable.xml and the key is the table alone.
  const std::string file_name = table_name.empty() ? std::string("stringtable.xml") : table_name + ".xml";
  const std::string key = table_name.empty() ? table_id : table_id + "\\" + table_name;
  // The session's locales and schemas are searched, after the application's own pair.
  quelm::str_context context(this);
  ::str::international::locale_schema& pairs = context.get_locale_schema();
  if (quelm::session* s = get_session(); s != nullptr && s->get_text_context() != nullptr) {
    // This assigns into the context's own object, so it has to come before the application's
    // locale and schema are set, or it would overwrite them.
    pairs = s->get_text_context()->get_locale_schema();
  }
  if (locale.has_char()) pairs.m_current_locale = id(locale);
  if (schema.has_char()) pairs.m_current_schema = id(schema);
  const ::file::path located = dirs.matter_path(context, base, ::file::path(file_name.c_str()));
  ::file::system files(this);
  if (!files.exists(located, this)) return;
  ::xml::document document(this);
  try {
    if (!document.load(files.as_string(located, this))) return;
  } catch (...) {
    return;
  }
  ::xml::node* root = document.get_root();
  if (root == nullptr) return;
  // A missing or unreadable file has returned by now, so such a load leaves the table already in
  // place untouched.
  auto* loaded = new property_set();
  for (int i = 0; i < root->get_children_count(); ++i) {
    ::xml::node* child = root->child_at(i);
    string string_id;
    if (!child->get_attribute("id", string_id)) continue;
    string text;
    child->get_value(text);
    (*loaded)[string_id.c_str()] = var(text);
  }
  property_set*& slot = string_tables.find_or_add(string(key.c_str()))->m_element2;
  try {
    delete slot;
  } catch (...) {
  }
  slot = loaded;
}

bool application::load_string(string& out, const ::id& reference, bool load) {
  defer_create_mutex();
  single_lock hold(get_mutex());
  const string key = reference.to_string();
  if (reference.is_text()) {
    ::xml::document fragment(this);
    bool parsed = false;
    try {
      parsed = fragment.load(key) && fragment.get_root() != nullptr;
    } catch (...) {
      parsed = false;
    }
    if (parsed) {
      ::xml::node* root = fragment.get_root();
      string name;
      root->get_name(name);
      if (std::string(name.c_str()) != "string") return false;
      string string_id;
      root->get_attribute("id", string_id);
      // The element's text is the default: with id greeting and text Hello, Hello is used when the
      // lookup of greeting fails. The answer is true either way.
      if (!load_string_by_key(out, string_id.c_str(), load)) root->get_value(out);
      return true;
    }
  }
  return load_string_by_key(out, key.c_str(), load);
}

bool application::load_string_locked(string& out, const ::id& reference, bool) {
  defer_create_mutex();
  single_lock hold(get_mutex());
  return load_string(out, reference, true);
}

string application::get_string(const ::id& string_id) {
  defer_create_mutex();
  single_lock hold(get_mutex());
  const std::string key = string_id.to_string().c_str();
  if (const auto kept = string_cache.find(key); kept != string_cache.end()) return string(kept->second.c_str());
  string text;
  if (!load_string_locked(text, string_id, true)) text = string_id.to_string();
  // Misses are kept too: an unknown id is stored as its own text, and later calls return that
  // without searching.
  string_cache[key] = text.c_str();
  return text;
}

}  // namespace zorth
