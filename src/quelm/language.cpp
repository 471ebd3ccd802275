// Locale and schema settings of an application.
#include "quelm/language.h"

#include <atomic>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "quelm/application.h"
#include "platform/kernel/kernel_language.h"
#include "streams/file_helpers.h"
#include "values/property_set.h"
#include "values/var.h"
#include "xml/document.h"
#include "xml/node.h"

namespace quelm {

namespace {

// Works out which locale and schema an application uses and keeps one process-wide number read
// from a file. settle_locale_schema starts from the user's language id, then lets the
// language-style file and the two switch sets override it, each source replacing only texts it
// really has. Both the style file and the number's file are read through read_whole, which turns a
// missing or unreachable file into false so that defaults stand. refresh_pf1 stores the parsed
// number in the atomic that get_pf1 reads.
std::atomic<uint32> g_pf1{0};

// The switch's text when it is present and not empty.
bool switch_text(const property_set* switches, const char* name, string& out) {
  // Every false return leaves out untouched, which lets settle_locale_schema call this on a result
  // that already holds a weaker source's text.
  if (switches == nullptr) return false;
  const property* entry = switches->find(name);
  if (entry == nullptr || entry->m_element2.is_new()) return false;
  const string text = entry->m_element2.get_string();
  if (text.is_empty()) return false;
  out = text;
  return true;
}

}  // namespace

string locale_of_language_id(WORD language_id) {
  // The full id is tested before the mask because 0x0416 & 0x3FF is 0x16, which the switch lacks:
  // 0x0816 has the same low bits and gives "se".
  if (language_id == 0x0416) return "pt-br";
  switch (language_id & 0x3FF) {
    case 0x07: return "de";
    case 0x09: return "en";
    case 0x11: return "jp";
    case 0x15: return "pl";
    default: return "se";
  }
}

uint32 get_pf1() { return g_pf1.load(std::memory_order_relaxed); }

uint32 parse_pf1(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\f' || *text == '\v') ++text;
  // Wider than the result so that the range test after each digit works: the value before a step
  // is at most 0xFFFFFFFF, and ten times that plus 9 still fits. "4294967296" therefore answers
  // 0xFFFFFFFF, and "12ab" answers 12.
  uint64 value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint64>(*text - '0');
    // A threshold past the 32-bit range is no pointer value this check could see.
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32>(value);
}

namespace {

// The file through the application's forwarder when it has one (so it may be any name the
// forwarder takes), else straight from the disk.
bool read_whole(application* app, const file::path& path, string& text) {
  if (path.is_empty()) return false;
  if (app != nullptr && app->file.is_set()) {
    // A forwarder that cannot reach a file service reads as a missing file: the step goes on.
    try {
      if (!app->file->exists(var(path.str()))) return false;
      text = app->file->as_string(var(path.str()));
      return true;
    } catch (...) {
      return false;
    }
  }
  if (!::file::is_file(path.str())) return false;
  text = ::file::file_as_string(path.str());
  return true;
}

}  // namespace

uint32 refresh_pf1(application* app, const file::path& system_folder) {
  const file::path folder = system_folder.is_empty() ? dir::zelq_roaming_system() : system_folder;
  string text;
  // The result is ignored on purpose of the flow: a failed read leaves the text empty, which
  // parses to 0, so a file that has gone resets an earlier value.
  read_whole(app, folder / "config/system/pf1.txt", text);
  const uint32 value = parse_pf1(text.c_str());
  g_pf1.store(value, std::memory_order_relaxed);
  return value;
}

lang_style read_lang_style(application* app, const file::path& path) {
  lang_style settings;
  string text;
  if (!read_whole(app, path, text)) return settings;
  smart_pointer<xml::document> document(adopt_new(new xml::document()));
  if (!document->load(text)) return settings;
  xml::node* root = document->get_root();
  // A file with only one of the two children fills only that text, and the other stays empty,
  // meaning not set.
  if (root == nullptr) return settings;
  if (xml::node* lang = root->find_child("lang")) lang->get_value(settings.lang);
  if (xml::node* style = root->find_child("style")) style->get_value(settings.style);
  return settings;
}

file::path lang_style_path(application* app) {
  system* owner = app != nullptr ? app->get_system() : nullptr;
  // The empty path returned here makes read_whole answer false, so an application without a
  // directory service simply gets no file settings.
  if (owner == nullptr || owner->m_pdir_system.is_null()) return file::path();
  const file::path folder = owner->m_pdir_system->install_data();
  return folder.is_empty() ? file::path() : folder / "langstyle_settings.xml";
}

locale_schema settle_locale_schema(WORD user_language, const lang_style& file_settings,
                                   const property_set* system_switches, const property_set* app_switches) {
  locale_schema result;
  result.locale = locale_of_language_id(user_language);
  // The schema copies the locale before any override, so a later locale change does not carry
  // over: id 0x0407 with a file lang of "en" and no style ends as locale "en", schema "de".
  result.schema = result.locale;
  if (file_settings.lang.has_char()) result.locale = file_settings.lang;
  if (file_settings.style.has_char()) result.schema = file_settings.style;
  // The order is the priority: the application's set comes last and so wins over the system's for
  // a switch given in both.
  for (const property_set* switches : {system_switches, app_switches}) {
    switch_text(switches, "locale", result.locale);
    switch_text(switches, "schema", result.schema);
  }
  return result;
}

locale_schema settle_locale_schema(application* app) {
  system* owner = app != nullptr ? app->get_system() : nullptr;
  // When the application is itself the system, its switches are already the second set, so the
  // first is left null instead of applying them twice.
  const property_set* system_switches =
      owner != nullptr && static_cast<application*>(owner) != app ? &owner->command_line_properties() : nullptr;
  const property_set* own = app != nullptr ? &app->command_line_properties() : nullptr;
  return settle_locale_schema(GetUserDefaultLangID(), read_lang_style(app, lang_style_path(app)), system_switches, own);
}

}  // namespace quelm
