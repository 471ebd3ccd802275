// The application database server: the settings file of the application, its tables and
// settings sets, and the clients' values stored as text settings.
#include "database/db_server.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_errors.h"
#include "database/http_account_link.h"
#include "database/settings_store.h"
#include "database/sqlite/statement.h"
#include "filesystem/dir_locations.h"
#include "filesystem/listing.h"
#include "object_model/exception/exception.h"
#include "quelm/application.h"
#include "streams/istream.h"
#include "streams/ostream.h"
#include "values/property_set.h"

namespace {

// The maker's web-server and database-server applications and their configuration
// applications keep user settings in their own database.
constexpr const char* server_applications[] = {
    "app-core/webserver",        "app-core/webserver_cfg", "app-core/dbserver",     "app-core/dbserver_cfg",
    "app-core/simpledb_service", "app-core/simpledb_cfg",  "app-core/pandrel_server",
};

// The file's layout version (PRAGMA user_version). 1: values that are not UTF-8 text are BLOBs.
constexpr int settings_file_version = 1;

// A file of version 0 holds such values as TEXT, which sqlite3's .dump cuts at the first NUL and
// other readers refuse: they become BLOBs with the same bytes, once.
bool store_binary_texts_as_blobs(sqlite3* handle, const char* table) {
  // Row ids are gathered first and the SELECT is closed at the end of its block, so the table is
  // never updated while it is being walked.
  std::vector<int64> rows;
  {
    // The typeof filter passes over numbers and values that are BLOBs already, so a second run
    // finds nothing left to convert.
    sqlite::statement texts(handle, string("SELECT rowid, value FROM ") + table + " WHERE typeof(value) = 'text'");
    int code;
    while ((code = texts.step()) == SQLITE_ROW) {
      const string value = texts.column_text(1);
      if (!sqlite::is_plain_text(value.c_str(), value.get_length())) rows.push_back(sqlite3_column_int64(texts.get(), 0));
    }
    if (code != SQLITE_DONE) return false;
  }
  // The cast changes the storage type and keeps the bytes. One prepared statement serves every
  // row; sqlite3 refuses new bindings on a stepped statement until it is reset, hence the reset at
  // the top of the loop.
  sqlite::statement to_blob(handle, string("UPDATE ") + table + " SET value = CAST(value AS BLOB) WHERE rowid = ?");
  for (const int64 row : rows) {
    to_blob.reset();
    to_blob.bind(1, var(row));
    if (to_blob.step() != SQLITE_DONE) return false;
  }
  return true;
}

// Runs inside initialize's transaction. A new file reports version 0, passes through the
// conversion with empty tables and is marked 1; a file at 1 or above is left alone. The mark is
// written last, so a failed conversion never marks the file as done.
bool bring_file_to_version(sqlite3* handle) {
  sqlite::statement version(handle, "PRAGMA user_version");
  if (version.step() != SQLITE_ROW) return false;
  if (sqlite3_column_int(version.get(), 0) >= settings_file_version) return true;
  // Ends the pending read of the version before the tables are changed.
  version.finalize();
  if (!store_binary_texts_as_blobs(handle, "stringtable") || !store_binary_texts_as_blobs(handle, "sync_journal")) return false;
  const std::string set_version = "PRAGMA user_version = " + std::to_string(settings_file_version);
  sqlite::statement mark(handle, set_version.c_str());
  return mark.step() == SQLITE_DONE;
}

}  // namespace

// Account-service use starts switched on; initialize turns it off for server applications or on
// request, and initialize_remote turns it off always.
db_server::db_server(quelm::application* app) : ::object(app) { m_remote = true; }

namespace {

// Never returns, so the two getters can dereference their set right after the null check.
[[noreturn]] void throw_not_started(quelm::application* app, const char* asked) {
  const string text = string("db_server: initialize() has not been called: ") + asked +
                      " needs a started server (call initialize() first; after finalize() the sets are gone)";
  throw simple_exception(app, text.c_str());
}

}  // namespace

// The pointer is borrowed: the server owns the set and destroys it in finalize, so callers must
// not keep it past that.
db_long_set* db_server::get_long_set() const {
  if (m_long_set == nullptr) throw_not_started(get_app(), "get_long_set()");
  return m_long_set.get();
}

db_str_set* db_server::get_str_set() const {
  if (m_str_set == nullptr) throw_not_started(get_app(), "get_str_set()");
  return m_str_set.get();
}

// Inside a destructor the virtual call reaches db_server's own finalize, never an override in a
// derived class.
db_server::~db_server() { finalize(); }

// An exact, case-sensitive match against the list; a null id answers false.
bool db_server::is_server_application(const char* app_id) {
  if (app_id == nullptr) return false;
  for (const char* id : server_applications) {
    if (std::strcmp(id, app_id) == 0) return true;
  }
  return false;
}

// Both data_server_save and data_server_load name values through here, so an override must give
// the same text for the same client and id, or stored values are no longer found.
string db_server::key_of(::database::client* c, const ::database::id& key) {
  return c != nullptr ? c->calc_data_key(key) : key.get_text();
}

// A path given by set_database_path wins outright. Otherwise the "app" argument replaces the
// application's own id, and "app" stands in when the id is empty. For example, a system
// application started with app=app-core/webserver gets zelq/app-core/webserver/system.sqlite under
// the local application data folder.
file::path db_server::database_path() {
  if (!m_database_path.str().is_empty()) return m_database_path;
  quelm::application* app = get_app();
  string app_id = app != nullptr ? app->get_app_id() : string();
  if (app != nullptr && app->command_line_properties().has("app")) app_id = app->command_line_properties()["app"].get_string();
  if (app_id.is_empty()) app_id = "app";
  const char* file = "app.sqlite";
  if (app != nullptr && app->is_system()) file = "system.sqlite";
  else if (app != nullptr && app->is_session()) file = "session.sqlite";
  return dir::local_app_data() / "zelq" / app_id / file;
}

bool db_server::initialize() {
  quelm::application* app = get_app();
  // A link set before the start is kept; only a missing one is replaced by a link this server
  // owns.
  if (m_account_link == nullptr && app != nullptr) {
    m_own_account_link = std::make_unique<::database::http_account_link>(app);
    m_account_link = m_own_account_link.get();
  }
  if (app != nullptr) {
    property_set& arguments = app->command_line_properties();
    if ((arguments.has("app") && is_server_application(arguments["app"].get_string().c_str())) ||
        arguments.has("no_remote_simpledb")) {
      m_remote = false;
    }
  }
  m_database = std::make_unique<sqlite::base>(app);
  const file::path path = database_path();
  const file::path folder = path.folder();
  // sqlite3 creates a missing file but not missing folders, so these must exist before connect.
  if (!folder.str().is_empty() && !dir::create_folders(folder)) return false;
  m_database->m_database_name = path.str();
  // A connection error thrown as DbErrors becomes the same false as any other failed start.
  try {
    if (m_database->connect() != 1) return false;
  } catch (const ::database::DbErrors&) {
    return false;
  }
  // One immediate transaction: a program starting at the same moment waits for it and then
  // finds every table there.
  const bool made = m_database->run_in_transaction([this] {
    if (!m_database->ensure_integer_table("integertable") || !m_database->ensure_string_table("stringtable")) return false;
    // Settings saved for the account service wait here until the service has them.
    sqlite::statement journal(m_database->get_handle(), "CREATE TABLE IF NOT EXISTS sync_journal (kind integer, id text, value)");
    // The conversion comes last because it reads stringtable and sync_journal, which must both
    // exist by then.
    return journal.step() == SQLITE_DONE && bring_file_to_version(m_database->get_handle());
  });
  if (!made) return false;
  // The sets are made only once the tables are there. On a first start that failed earlier, the
  // getters still throw.
  m_long_set = std::make_unique<db_long_set>(this);
  m_str_set = std::make_unique<db_str_set>(this);
  m_initialized = true;
  return true;
}

// Opens no file, so get_database() stays null on a fresh server. The connection is kept as a plain
// pointer and must outlive its use here; a null user is stored as empty text.
bool db_server::initialize_remote(::database::remote_database* connection, const char* user) {
  if (connection == nullptr) return false;
  m_remote = false;
  m_remote_database = connection;
  m_user = user == nullptr ? "" : user;
  m_long_set = std::make_unique<db_long_set>(this);
  m_str_set = std::make_unique<db_str_set>(this);
  m_initialized = true;
  return true;
}

// The sets go before the database is disconnected. The null check makes a second call harmless,
// which matters because the destructor calls this again after an explicit finalize.
bool db_server::finalize() {
  m_initialized = false;
  m_str_set.reset();
  m_long_set.reset();
  if (m_database != nullptr) {
    m_database->disconnect();
    m_database.reset();
  }
  return true;
}

bool db_server::data_server_save(::database::client* c, const ::database::id& key, ::file::istream& stream,
                                 ::database::update_hint*) {
  if (m_str_set == nullptr) return false;
  const string name = key_of(c, key);
  string text;
  char buffer[4096];
  // Collects the stream in pieces of up to 4096 bytes until a read gives none; 10000 bytes may
  // arrive as 4096, 4096 and 1808. Appending by length keeps NUL bytes inside the value.
  for (memsize n; (n = stream.read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<strsize>(n));
  return m_str_set->save(name.c_str(), text);
}

bool db_server::data_server_load(::database::client* c, const ::database::id& key, ::file::ostream& stream,
                                 ::database::update_hint*) {
  if (m_str_set == nullptr) return false;
  string text;
  if (!m_str_set->load(key_of(c, key).c_str(), text)) return false;
  // Writes by length, so a value with NUL bytes comes back whole. An empty stored value writes
  // nothing but still answers true, unlike a key that was not found.
  if (text.get_length() > 0) stream.write(text.c_str(), static_cast<memsize>(text.get_length()));
  return true;
}

bool db_server::on_after_data_change(::database::client* c, const ::database::id& key, ::database::update_hint* hint) {
  ::database::change_event event;
  event.m_server = this;
  event.m_client = c;
  event.m_key = key;
  event.m_hint = hint;
  // The list is copied under the server lock: a client told may register or leave.
  std::vector<::database::client*> clients;
  {
    std::lock_guard lock(get_server_lock());
    clients = m_clients;
  }
  for (::database::client* other : clients) {
    if (other == c) continue;
    // Checked again just before each call, because a client told earlier in this loop may have
    // made this one leave. The lock is released before on_data_change, so the callback runs
    // without it.
    bool still_registered = false;
    {
      std::lock_guard lock(get_server_lock());
      still_registered = std::find(m_clients.begin(), m_clients.end(), other) != m_clients.end();
    }
    if (still_registered) other->on_data_change(event);
  }
  return true;
}
