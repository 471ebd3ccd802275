// An application's locale and schema texts and their search lists, the version of the
// executable, the error log, and the whole-text file writer.
#include <cstring>
#include <string>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "filesystem/path.h"
#include "multithreading/forking_thread.h"
#include "multithreading/single_lock.h"
#include "object_model/module.h"
#include "platform/resources/resources.h"
#include "platform/kernel/show_window.h"
#include "quelm/application.h"
#include "quelm/file_version.h"
#include "quelm/process_utilities.h"
#include "streams/file_helpers.h"
#include "text/locale_schema.h"
#include "text/str.h"
#include "text/string_convert.h"
#include "values/datetime.h"
#include "values/property_set.h"
#include "values/var.h"

namespace quelm {

namespace {

// The first part alone decides whether the path is built as a URL or as a file path; the second is
// then appended with the path's own join operator. A locale that holds a URL therefore gives a URL
// path whatever the schema text looks like.
file::path locale_schema_path_of(const string& first, const string& second) {
  file::path head(first, is_url(first.c_str()) ? e_path_url : e_path_file);
  return head / second;
}

// A pair goes in once, in the order the pairs are given.
void add_distinct_pair(::str::international::locale_schema& context, const ::id& locale_id, const ::id& schema_id) {
  // find_pair gives an index, so a result of zero or more means the pair is already listed. The
  // two lists are parallel: entry i of m_locales belongs with entry i of m_schemas, which is why
  // both adds must happen together or not at all.
  if (context.find_pair(locale_id, schema_id) >= 0) return;
  context.m_locales.add(locale_id);
  context.m_schemas.add(schema_id);
}

::id config_id(const string& text) {
  // Both locale and schema texts become ids through this one call, so ids compared in the lists
  // below were made the same way.
  return ::str::international::locale_schema::locale_id(text.c_str(), text.get_length());
}

// The texts of a command-line value: one text, or each element of a list.
void add_switch_values(array<::id>& into, const var& value) {
  // Empty texts are dropped, and duplicates are looked for after conversion to an id, against
  // everything already in the list. The application's own value, which the caller puts in first,
  // is thus not added again when a switch repeats it.
  auto add = [&into](const string& text) {
    if (text.is_empty()) return;
    const ::id item = config_id(text);
    for (int i = 0; i < into.get_size(); ++i)
      if (into[i] == item) return;
    into.add(item);
  };
  if (value.get_type() == var::type_stra) {
    // stra() is called through a const_cast because the value arrives const; the list is only read
    // here.
    const string_array<>& list = const_cast<var&>(value).stra();
    for (int i = 0; i < list.get_size(); ++i) add(list[i]);
  } else if (value.get_type() == var::type_vara) {
    for (int i = 0; i < value.get_count(); ++i) add(value.at(i).get_string());
  } else if (!value.is_empty() && !value.is_new_or_null()) {
    add(value.get_string());
  }
}

// The error-log editor named by the installation's setting; empty when none is set.
string error_log_editor() {
  // Only the first line of the setting counts: "edit.exe" followed by a line break and more text
  // gives "edit.exe". A file that starts with a line break gives an empty string, which
  // show_error_log treats like a missing setting.
  const string setting = zelq_roaming_system_folder() + "/config/system/error_log_editor.txt";
  if (!file_exists(setting.c_str())) return string();
  std::string text = ::file::file_as_string(setting).c_str();
  const std::size_t line_end = text.find_first_of("\r\n");
  if (line_end != std::string::npos) text.resize(line_end);
  return string(str::trim(text.c_str(), str::line_blanks));
}

}  // namespace

// ---- locale and schema --------------------------------------------------------------------------

void application::set_locale(const char* text, const ::action::context& context) {
  // A null text is stored as an empty locale. The member is assigned before on_set_locale runs, so
  // the handler already sees the new value.
  locale = string(str::trim(str::view_or_empty(text), str::line_blanks));
  on_set_locale(context);
}

void application::set_schema(const char* text, const ::action::context& context) {
  // Same order as in set_locale: trim, store, then notify.
  schema = string(str::trim(str::view_or_empty(text), str::line_blanks));
  on_set_schema(context);
}

file::path application::get_locale_schema_path() { return locale_schema_path_of(locale, schema); }

// A null or empty argument means the application's own locale; the schema is always the
// application's own here.
file::path application::get_locale_schema_path(const char* locale_text) {
  const string l = locale_text != nullptr && *locale_text != '\0' ? string(locale_text) : locale;
  return locale_schema_path_of(l, schema);
}

// Each argument falls back on its own, so a caller can override the schema alone by passing null
// for the locale.
file::path application::get_locale_schema_path(const char* locale_text, const char* schema_text) {
  const string l = locale_text != nullptr && *locale_text != '\0' ? string(locale_text) : locale;
  const string s = schema_text != nullptr && *schema_text != '\0' ? string(schema_text) : schema;
  return locale_schema_path_of(l, s);
}

// Builds the search list for one requested schema, most specific locale first. With a requested
// locale "de" and an application locale "pt", the order is de, pt, _std, en, each paired with the
// same schema. If two of these give the same id, the later one is skipped.
void application::fill_locale_schema(::str::international::locale_schema& context, const char* locale_text,
                                     const char* schema_text) {
  context.m_locales.remove_all();
  context.m_schemas.remove_all();
  // Null becomes the id of an empty text here, unlike in get_locale_schema_path, where null
  // selects the application's own value.
  const ::id l = config_id(string(locale_text != nullptr ? locale_text : ""));
  const ::id s = config_id(string(schema_text != nullptr ? schema_text : ""));
  context.m_current_locale = l;
  context.m_current_schema = s;
  add_distinct_pair(context, l, s);
  add_distinct_pair(context, config_id(locale), s);
  add_distinct_pair(context, config_id("_std"), s);
  add_distinct_pair(context, config_id("en"), s);
  // The pairs must all be in before finalize is called, as it closes the filling in both
  // overloads.
  context.finalize();
}

// Builds the search list from the application's own values plus the "locale" and "schema" switches
// of the command line. Own locale "pt", own schema "a", and switches naming "de" and "b" give
// (pt,a), (pt,b), (de,a), (de,b), then both schemas under _std and under en.
void application::fill_locale_schema(::str::international::locale_schema& context) {
  array<::id> locales;
  array<::id> schemas;
  // Added without a check for emptiness, so both lists hold at least one entry and reading element
  // 0 below is valid. Being first also makes the application's own values the current ones, ahead
  // of the switches.
  locales.add(config_id(locale));
  schemas.add(config_id(schema));
  property_set& switches = command_line_properties();
  if (switches.has("locale")) add_switch_values(locales, switches["locale"].get_value());
  if (switches.has("schema")) add_switch_values(schemas, switches["schema"].get_value());
  context.m_locales.remove_all();
  context.m_schemas.remove_all();
  context.m_current_locale = locales[0];
  context.m_current_schema = schemas[0];
  for (int i = 0; i < locales.get_size(); ++i)
    for (int j = 0; j < schemas.get_size(); ++j) add_distinct_pair(context, locales[i], schemas[j]);
  // The own locale is already covered by the loop above, so its pairs are dropped as duplicates;
  // what this adds is _std and then en, at the end of the search order.
  for (const ::id& fallback : {config_id(locale), config_id("_std"), config_id("en")})
    for (int j = 0; j < schemas.get_size(); ++j) add_distinct_pair(context, fallback, schemas[j]);
  context.finalize();
}

// ---- version, executable and error log ----------------------------------------------------------

string application::get_file_version() {
  // The executable's version resource (type 16, the first one) in the table linked into it.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
  if (found == nullptr) return string();
  HGLOBAL data = LoadResource(nullptr, found);
  const void* bytes = data != nullptr ? LockResource(data) : nullptr;
  // The text is read before FreeResource, because bytes points into the loaded resource. If
  // finding, loading or locking it fails, the result is an empty string.
  const string version = bytes != nullptr ? read_file_version(bytes, SizeofResource(nullptr, found)) : string();
  if (data != nullptr) FreeResource(data);
  return version;
}

// The folder comes from the loaded module, but the file name is composed from the title and
// extension, so the result need not be the name of the file that is really running.
file::path application::get_executable_path() {
  file::path folder = ::dir::module_file_path(module_instance).folder();
  return folder / (get_executable_title() + get_executable_extension());
}

// The log is named after the module's title, so a title of "app" gives "app_log_error.txt". The
// system's module path is preferred, and the path for a null module handle is used when there is
// no system or its path is empty.
file::path application::get_error_log_path() {
  file::path module;
  if (m_psystem != nullptr) module = m_psystem->get_module_path();
  if (module.is_empty()) module = ::dir::module_file_path(nullptr);
  file::path folder;
  try {
    if (dir.is_set()) folder = dir->appdata();
  } catch (...) {
    // No folder service yet: the per-user system folder holds the log.
  }
  if (folder.is_empty()) folder = ::dir::zelq_roaming_system();
  return folder / (string(module.title().c_str()) + "_log_error.txt");
}

// Appends one time-stamped line; a null text still writes a line, with nothing after the stamp.
// The file service is tried first, and a false result or an exception from it leads to the direct
// write.
void application::log_error(const char* text, bool show) {
  {
    // The mutex is made on demand, so this call has to come before get_mutex. The inner block ends
    // the lock object's life before the log is shown.
    defer_create_mutex();
    single_lock lock(get_mutex());
    const string line = datetime::time::now().format_fields("%Y-%m-%d %H:%M:%S") + " " + (text != nullptr ? text : "") + "\n";
    const file::path target = get_error_log_path();
    bool written = false;
    try {
      if (file.is_set()) written = file->add_contents(var(target.str()), line);
    } catch (...) {
    }
    if (!written) {
      // Without the file service the line is appended by rewriting the file whole.
      const string before = ::file::is_file(target.str()) ? ::file::file_as_string(target.str()) : string();
      // The old contents must be read before the write, since the write replaces the whole file.
      const string whole = before + line;
      ::file::write_file_contents(target.str(), whole.c_str(), whole.get_length());
    }
  }
  if (show) show_error_log();
}

// Opens the log in the configured editor, or, with none set, hands the log file itself to the
// shell.
void application::show_error_log() {
  const file::path target = get_error_log_path();
  // The quotes keep a path with spaces together as one parameter for the editor. When the file
  // itself is launched, the unquoted path is used.
  const string quoted = string("\"") + target.str() + "\"";
  const string editor = error_log_editor();
  // The shell-execute runner: the program starts on a worker thread of its own.
  fork(this, [editor, quoted, target] {
    try {
      if (editor.has_char()) {
        shell_execute(editor.c_str(), quoted.c_str(), "", SW_SHOW, false, nullptr);
      } else {
        shell_execute(target.c_str(), "", "", SW_SHOW, false, nullptr);
      }
    } catch (...) {
    }
  });
}

// ---- files ----------------------------------------------------------------------------------------

bool write_text_file(const char* path, const char* text) {
  // A null or empty path returns false before any file is touched, while a null text is written as
  // empty text.
  if (path == nullptr || *path == '\0') return false;
  return ::file::write_file_contents(string(path), text != nullptr ? text : "", -1);
}

}  // namespace quelm
