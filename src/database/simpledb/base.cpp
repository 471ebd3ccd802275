// The simple database connection: its meta.xml and its table cache.
#include "database/simpledb/base.h"


#include "database/simpledb/set.h"
#include "database/simpledb/table.h"
#include "filesystem/dir_locations.h"
#include "object_model/exception/exception.h"
#include "streams/file_helpers.h"
#include "text/parse/lexer.h"
#include "xml/document.h"

namespace simpledb {

namespace {

// Where the NCName at the text ends (the lexer's rule), or null when none starts there.
const char* nc_name_end(const char* text) {
  // The lexer reports a missing name by throwing, and the callers only need a yes or no, so the
  // catch below turns that into null.
  if (text == nullptr || *text == '\0') return nullptr;
  const char* cursor = text;
  try {
    str::consume_nc_name(cursor);
  } catch (...) {
    return nullptr;
  }
  return cursor != text ? cursor : nullptr;
}

}  // namespace

bool is_nc_name(const char* text) {
  // The name must reach the terminating zero: "my-db" passes, while "a/b" is refused because the
  // slash cannot belong to a name.
  const char* end = nc_name_end(text);
  return end != nullptr && *end == '\0';
}

bool starts_nc_name(const char* cursor) { return nc_name_end(cursor) != nullptr; }

base::base(quelm::application* app) : ::object(app), ::database::base(app) {
  m_data_folders[0] = (dir::local_app_data() / "zelq").str().c_str();
  m_data_folders[1] = "/usr/share/zelq";
}

// Defined here because the header only forward-declares table and xml::document, and their
// unique_ptr members need the complete types to delete them.
base::~base() = default;

void base::set_data_folders(const std::string& first, const std::string& second) {
  m_data_folders[0] = first;
  m_data_folders[1] = second;
}

std::unique_ptr<::database::set> base::new_set() { return std::make_unique<set>(this); }

int base::connect() {
  // The name becomes a path component: only a plain name may.
  if (!is_nc_name(m_database_name.c_str())) return set_error(5);
  for (const std::string& data : m_data_folders) {
    const string folder = ::file::path_join(::file::path_join(string(data.c_str()), "database"), m_database_name);
    const string meta = ::file::path_join(folder, "meta.xml");
    // Only a missing meta.xml moves the search on to the second folder; one that exists but cannot
    // be loaded ends it with 5.
    if (!::file::is_file(meta)) continue;
    // Parsed into a local, so a failed connect leaves the previous document, folder and tables in
    // place.
    auto document = std::make_unique<xml::document>(get_app());
    try {
      if (!document->load_file(meta.c_str())) return set_error(5);
    } catch (const parsing_exception&) {
      return set_error(5);
    }
    m_document = std::move(document);
    m_folder = folder.c_str();
    // Tables opened from the earlier folder are destroyed here, so pointers that get_table handed
    // out before a reconnect must not be used after it.
    m_tables.clear();
    return set_error(0);
  }
  return set_error(5);
}

table* base::get_table(const char* name) {
  if (!is_nc_name(name)) return nullptr;
  // "Users" and "users" share one slot, but the table is constructed with the spelling of
  // whichever call came first.
  string lower(name);
  lower.make_lower();
  auto& slot = m_tables[lower.c_str()];
  if (slot == nullptr) {
    try {
      slot = std::make_unique<table>(this, name);
    } catch (const table_error&) {
      // The lookup above already inserted an empty slot, which is taken out again so that a failed
      // name leaves no entry.
      m_tables.erase(lower.c_str());
      return nullptr;
    }
  }
  return slot.get();
}

}  // namespace simpledb
