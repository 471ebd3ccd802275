// The settings sets: the store choice per key, the local tables, the remote per-user tables and
// the account service with its cache and queue.
#include "database/settings_store.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstring>

#include "database/account_link.h"
#include "database/data_trigger_stream.h"
#include "database/db_server.h"
#include "database/remote_database.h"
#include "database/sqlite/base.h"
#include "database/sqlite/set.h"
#include "database/sync_queue.h"
#include "text/escape.h"
#include "text/str.h"

namespace {

// Stores integer and text settings, choosing one of three routes for each key. In account mode a
// save writes the local table, then a journal row, then the queue and the cache; a load asks the
// queue, the cache, the service and at last the local table. Otherwise the remote database is used
// when the server has one, and the local table when it has none. The database mutex guards the
// statements and the journal, while m_cache_mutex guards the queue pointer, the cache and the save
// counter. Integers travel as decimal text, so both kinds share these routes.
uint64 monotonic_milliseconds() {
  using namespace std::chrono;
  return static_cast<uint64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The marker counts wherever it stands in the key, not only at its start. Integer sets ignore its
// case, text sets do not.
bool contains_local_marker(const char* key, bool any_case) {
  if (key == nullptr) return false;
  static constexpr char marker[] = ".local://";
  return any_case ? str::icontains(key, marker) : std::strstr(key, marker) != nullptr;
}

string decimal(int64 value) {
  // The longest value, the smallest int64, takes 20 characters including its sign. No terminator
  // is written, so the length comes from the end pointer.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return string(buffer, static_cast<strsize>(end - buffer));
}

// Everything left after trimming must be one number that fits: " 42\n" gives 42, while "42x",
// "+5", an empty text and a number beyond int64 are refused. On refusal the caller's value is left
// untouched.
bool parse_decimal(const string& text, int64& value) {
  const char* begin = text.c_str();
  const char* end = begin + text.get_length();
  while (begin < end && (*begin == ' ' || *begin == '\r' || *begin == '\n' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\r' || end[-1] == '\n' || end[-1] == '\t')) --end;
  int64 parsed = 0;
  const auto result = std::from_chars(begin, end, parsed);
  if (result.ec != std::errc() || result.ptr != end || begin == end) return false;
  value = parsed;
  return true;
}

// The journal's kind column: 1 integer settings, 2 text settings.
int journal_kind(bool integer) { return integer ? 1 : 2; }

}  // namespace

// ---- db_set -----------------------------------------------------------------------------------

db_set::db_set(db_server* server, const char* table)
    : ::object(server != nullptr ? server->get_app() : nullptr), m_server(server), m_table(table) {
  // Without a database m_set stays null, which the users of a table must test before running
  // anything.
  if (server != nullptr && server->get_database() != nullptr) m_set = std::make_unique<sqlite::set>(server->get_database());
}

db_set::~db_set() = default;

// ---- db_set_core ------------------------------------------------------------------------------

db_set_core::db_set_core(db_server* server, e_kind kind)
    : ::object(server != nullptr ? server->get_app() : nullptr),
      db_set(server, kind == kind_integer ? "integertable" : "stringtable"),
      m_kind(kind),
      m_clock(monotonic_milliseconds) {
  // Entries journalled by an earlier run go out first.
  sqlite::base* db = server != nullptr ? server->get_database() : nullptr;
  if (db == nullptr || db->get_handle() == nullptr) return;
  std::lock_guard lock(db->get_mutex());
  // Row order is the order of saving, so of two waiting values for one key the newer is queued
  // last.
  sqlite::statement rows(db->get_handle(), "SELECT rowid, id, value FROM sync_journal WHERE kind = ? ORDER BY rowid");
  rows.bind(1, var(journal_kind(kind == kind_integer)));
  std::vector<db_sync_queue_item> pending;
  while (rows.valid() && rows.step() == SQLITE_ROW) {
    db_sync_queue_item item;
    item.journal_row = sqlite3_column_int64(rows.get(), 0);
    item.key = rows.column_text(1);
    item.value = rows.column_text(2);
    pending.push_back(item);
  }
  // Ends the read before the queue is started below.
  rows.finalize();
  if (pending.empty()) return;
  // Called before the cache lock is taken, because ensure_queue takes that lock itself.
  ensure_queue();
  // The database lock is still held here, so code that holds the cache lock must not go on to wait
  // for the database lock.
  std::lock_guard cache_lock(m_cache_mutex);
  for (const db_sync_queue_item& item : pending) m_sync_queue->enqueue(item.key, item.value, item.journal_row);
}

// The queue was given a pointer to this object, so it has to be stopped before the members are
// destroyed.
db_set_core::~db_set_core() { stop_sync(); }

void db_set_core::stop_sync() {
  std::unique_ptr<db_sync_queue> queue;
  {
    std::lock_guard lock(m_cache_mutex);
    // Moving the pointer out under the lock leaves null behind, so a second call finds nothing to
    // stop.
    queue = std::move(m_sync_queue);
  }
  // Joined without the lock: the worker may be reporting a send.
  if (queue != nullptr) queue->stop();
}

// A key with the local marker stays out of the account even on a server with m_remote set; its
// save or load then goes to the remote database if there is one, else to the local table.
bool db_set_core::account_mode(const char* key) const {
  return m_server != nullptr && m_server->m_remote && !contains_local_marker(key, m_kind == kind_integer);
}

void db_set_core::ensure_queue() {
  std::lock_guard lock(m_cache_mutex);
  // Tested under the lock, so two threads saving for the first time cannot create two queues.
  if (m_sync_queue != nullptr) return;
  m_sync_queue = std::make_unique<db_sync_queue>(this, m_kind == kind_integer, m_sync_timing);
  m_sync_queue->start();
}

// Only writes the journal row and sends nothing itself. The row number stays -1 until the insert
// has succeeded.
bool db_set_core::send_journal(const string& key, const string& value, int64& journal_row) {
  journal_row = -1;
  sqlite::base* db = m_server != nullptr ? m_server->get_database() : nullptr;
  if (db == nullptr || db->get_handle() == nullptr) return false;
  std::lock_guard lock(db->get_mutex());
  sqlite::statement add(db->get_handle(), "INSERT INTO sync_journal (kind, id, value) VALUES (?, ?, ?)");
  add.bind(1, var(journal_kind(m_kind == kind_integer)));
  add.bind(2, var(key));
  if (m_kind == kind_integer) {
    int64 number = 0;
    parse_decimal(value, number);
    add.bind(3, var(number));
  } else {
    // Bound with its length, so a text containing NUL bytes is journalled whole.
    add.bind_bytes(3, value.c_str(), static_cast<int>(value.get_length()));
  }
  if (add.step() != SQLITE_DONE) return false;
  // Read while the lock is still held: another insert on this connection would change the number.
  journal_row = sqlite3_last_insert_rowid(db->get_handle());
  return true;
}

void db_set_core::on_sent(int64 journal_row) {
  sqlite::base* db = m_server != nullptr ? m_server->get_database() : nullptr;
  if (db == nullptr || db->get_handle() == nullptr || journal_row < 0) return;
  std::lock_guard lock(db->get_mutex());
  // Deletes by row and not by key, so a newer save of the same key keeps its own journal entry
  // until that one is sent.
  sqlite::statement drop(db->get_handle(), "DELETE FROM sync_journal WHERE rowid = ?");
  drop.bind(1, var(journal_row));
  drop.step();
}

bool db_set_core::cache_and_queue(const string& key, const string& value) {
  int64 journal_row = -1;
  // The value is journalled before the call returns: the queue may fail, the process may end.
  if (!send_journal(key, value, journal_row) && m_server->get_database() != nullptr) return false;
  ensure_queue();
  std::lock_guard lock(m_cache_mutex);
  m_sync_queue->enqueue(key, value, journal_row);
  // Queued and cached under one lock, so a reader sees both or neither. The growing save number
  // lets account_read recognise a save made while its request was running.
  m_cache[std::string(key.view())] = db_set_cache_item{m_clock(), value, ++m_saves};
  return true;
}

bool db_set_core::account_read(const string& key, string& value) {
  const std::string cache_key(key.view());
  uint64 saves_before = 0;
  {
    std::lock_guard lock(m_cache_mutex);
    // Taken before the request starts, to be compared with the cached entry once the answer is in.
    saves_before = m_saves;
    // A value saved but not yet sent is newer than anything the service can answer.
    if (m_sync_queue != nullptr && m_sync_queue->pending(key, value)) return true;
    const auto found = m_cache.find(cache_key);
    // An entry whose age has reached cache_milliseconds no longer counts, and the service is asked
    // again.
    if (found != m_cache.end() && m_clock() - found->second.stored < cache_milliseconds) {
      value = found->second.value;
      return true;
    }
  }
  string answer;
  // The cache lock is not held during the request, so saves and other reads need not wait for the
  // service.
  if (!service_read(key, answer)) {
    // Every account-mode save wrote the local copy too: it answers while the service cannot.
    return local_read(key, value);
  }
  {
    std::lock_guard lock(m_cache_mutex);
    // A save of the key during the request is newer than the answer: it stays the value.
    const auto found = m_cache.find(cache_key);
    // If the counter stood at 7 and the key was saved meanwhile, its entry has number 8 or higher
    // and wins over the answer. Entries that came from the service carry 0 and never win here.
    if (found != m_cache.end() && found->second.save > saves_before) {
      value = found->second.value;
      return true;
    }
    m_cache[cache_key] = db_set_cache_item{m_clock(), answer, 0};
  }
  value = answer;
  // Refreshes the copy that local_read falls back on. Its result is not checked, since the answer
  // is already in hand.
  local_write(key, answer);
  return true;
}

bool db_set_core::service_read(const string& key, string& answer) {
  ::database::account_link* link = m_server->get_account_link();
  // With no link or no signed-in user the read counts as failed, and account_read turns to the
  // local copy.
  if (link == nullptr) return false;
  string user;
  if (!link->signed_in_user(user, m_kind == kind_text)) return false;
  // The key is encoded by length, so characters such as "&" or "=" in it cannot end the parameter
  // early.
  const string url = link->api_base() + (m_kind == kind_text ? "/account/str_set_load?key=" : "/account/long_set_load?key=") +
                     url_encode(key.c_str(), key.get_length());
  int status = -1;
  try {
    // By length: a binary value may begin with a NUL.
    if (!link->get(url, user, answer, status) || answer.get_length() == 0 || (status != 0 && status != 1)) return false;
  } catch (...) {
    return false;
  }
  int64 number = 0;
  // The number itself is thrown away: the parse only makes sure that an integer set never caches
  // an answer that is not a number.
  return m_kind != kind_integer || parse_decimal(answer, number);
}

bool db_set_core::local_read(const string& key, string& value) {
  sqlite::base* db = m_server->get_database();
  if (db == nullptr || db->get_handle() == nullptr) return false;
  std::lock_guard lock(db->get_mutex());
  // Prepared on first use and kept for later calls; a failed preparation is tried again on the
  // next one.
  if (!m_select_statement.valid()) {
    m_select_statement = sqlite::statement(db->get_handle(), "SELECT value FROM " + sqlite::quote_identifier(m_table.c_str()) +
                                                                 " WHERE id = :id");
    if (!m_select_statement.valid()) {
      db->set_error(m_select_statement.get_prepare_result() & 0xff);
      return false;
    }
  }
  // SQLite refuses to bind a statement that has been stepped and not reset.
  m_select_statement.reset();
  m_select_statement.bind(1, var(key));
  const bool found = m_select_statement.step() == SQLITE_ROW;
  if (found) value = m_select_statement.column_text(0);
  // Resetting at once ends the read, so the kept statement does not hold the table between calls.
  // The value was copied out before this.
  m_select_statement.reset();
  return found;
}

bool db_set_core::local_write(const string& key, const string& value) {
  sqlite::base* db = m_server->get_database();
  if (db == nullptr || db->get_handle() == nullptr) return false;
  std::lock_guard lock(db->get_mutex());
  // One statement: a value equal to the stored one byte for byte (same storage class, binary
  // comparison) is not written, so saving it again changes nothing in the file.
  if (!m_update_statement.valid()) {
    m_update_statement = sqlite::statement(db->get_handle(), "INSERT INTO " + sqlite::quote_identifier(m_table.c_str()) +
                                                                 " (id, value) VALUES (:id, :val) "
                                                                 "ON CONFLICT(id) DO UPDATE SET value = excluded.value "
                                                                 "WHERE value IS NOT excluded.value");
    if (!m_update_statement.valid()) {
      db->set_error(m_update_statement.get_prepare_result() & 0xff);
      return false;
    }
  }
  // Reset after every step (its bindings cleared too), so it is ready here.
  m_update_statement.bind_text(1, key.c_str(), static_cast<int>(key.get_length()));
  // Integers are bound as numbers and not as text, so the stored value and the new one have the
  // same storage class when they are compared.
  if (m_kind == kind_integer) {
    int64 number = 0;
    parse_decimal(value, number);
    m_update_statement.bind(2, var(number));
  } else {
    m_update_statement.bind_bytes(2, value.c_str(), static_cast<int>(value.get_length()));
  }
  const int code = m_update_statement.step();
  m_update_statement.reset();
  // The mask reduces an extended SQLite code to its primary one: 778, a write error, becomes 10,
  // the general I/O error. A value skipped as unchanged also ends in SQLITE_DONE and counts as
  // success.
  db->set_error(code == SQLITE_DONE ? SQLITE_OK : code & 0xff);
  return code == SQLITE_DONE;
}

// The caller must have checked that there is a remote database; the pointer is used here without a
// test.
bool db_set_core::remote_read(const string& key, string& value) {
  ::database::remote_database* remote = m_server->get_remote_database();
  const string sql = string("SELECT value FROM ") + (m_kind == kind_integer ? "fun_user_long_set" : "fun_user_str_set") +
                     " WHERE user = ? AND key = ?";
  var found;
  // The query also succeeds when it gives no row, leaving the var unset, so both an unset and a
  // null value are reported as not found.
  if (!remote->query_value(sql.c_str(), {var(m_server->get_user()), var(key)}, found) || !found.is_set() || found.is_null()) {
    return false;
  }
  value = found.get_string();
  return true;
}

bool db_set_core::remote_write(const string& key, const string& value) {
  ::database::remote_database* remote = m_server->get_remote_database();
  // REPLACE lets one statement serve both a new key and a changed one.
  const string sql = string("REPLACE INTO ") + (m_kind == kind_integer ? "fun_user_long_set" : "fun_user_str_set") +
                     " (user, key, value) VALUES (?, ?, ?)";
  return remote->run(sql.c_str(), {var(m_server->get_user()), var(key), var(value)}) != 0;
}

// ---- the two inner stores ---------------------------------------------------------------------

db_long_set_core::db_long_set_core(db_server* server)
    : ::object(server != nullptr ? server->get_app() : nullptr), db_set_core(server, kind_integer) {}

bool db_long_set_core::save(const char* key, int64 value) {
  if (m_server == nullptr || key == nullptr) return false;
  const string text = decimal(value);
  if (account_mode(key)) {
    // The local copy answers reads while the service is out of reach.
    local_write(key, text);
    return cache_and_queue(key, text);
  }
  // Reached by keys outside account mode. The remote database then takes the place of the local
  // table, and no local copy is written.
  if (m_server->get_remote_database() != nullptr) return remote_write(key, text);
  return local_write(key, text);
}

bool db_long_set_core::load(const char* key, int64& value) {
  if (m_server == nullptr || key == nullptr) return false;
  string text;
  bool found;
  if (account_mode(key)) found = account_read(key, text);
  else if (m_server->get_remote_database() != nullptr) found = remote_read(key, text);
  else found = local_read(key, text);
  // A stored text that is not a whole number counts as not found and leaves the caller's value as
  // it was.
  return found && parse_decimal(text, value);
}

db_str_set_core::db_str_set_core(db_server* server)
    : ::object(server != nullptr ? server->get_app() : nullptr), db_set_core(server, kind_text) {}

bool db_str_set_core::save(const char* key, const string& value) {
  if (m_server == nullptr || key == nullptr) return false;
  if (account_mode(key)) {
    // Written first, so a later account_read that cannot reach the service finds this value and
    // not an older one.
    local_write(key, value);
    return cache_and_queue(key, value);
  }
  if (m_server->get_remote_database() != nullptr) return remote_write(key, value);
  return local_write(key, value);
}

bool db_str_set_core::load(const char* key, string& value) {
  if (m_server == nullptr || key == nullptr) return false;
  if (account_mode(key)) return account_read(key, value);
  if (m_server->get_remote_database() != nullptr) return remote_read(key, value);
  return local_read(key, value);
}

// ---- the sets ---------------------------------------------------------------------------------

db_long_set::db_long_set(db_server* server)
    : ::object(server != nullptr ? server->get_app() : nullptr), m_core(std::make_unique<db_long_set_core>(server)) {}
db_long_set::~db_long_set() = default;

bool db_long_set::save(const char* key, int64 value) { return m_core->save(key, value); }
bool db_long_set::load(const char* key, int64& value) { return m_core->load(key, value); }

bool db_long_set::load(const char* key, int32& value) {
  int64 wide = 0;
  if (!load(key, wide)) return false;
  // Keeps the low 32 bits instead of refusing a larger number: a stored 4294967295 is read as -1.
  value = static_cast<int32>(static_cast<uint32>(static_cast<uint64>(wide)));
  return true;
}

bool db_long_set::load(const char* key, uint32& value) {
  int64 wide = 0;
  if (!load(key, wide)) return false;
  // The same cut for unsigned values: a stored -1 is read as 4294967295.
  value = static_cast<uint32>(static_cast<uint64>(wide));
  return true;
}

db_str_set::db_str_set(db_server* server)
    : ::object(server != nullptr ? server->get_app() : nullptr), m_core(std::make_unique<db_str_set_core>(server)) {}
db_str_set::~db_str_set() = default;

// The set owns its core through a pointer created in the constructor, so no null test is needed
// before forwarding.
bool db_str_set::save(const char* key, const string& value) { return m_core->save(key, value); }
bool db_str_set::load(const char* key, string& value) { return m_core->load(key, value); }

// ---- db_stra_set ------------------------------------------------------------------------------

db_stra_set::db_stra_set(quelm::application* app, const ::database::id& key) : ::object(app), m_key(key) {}

bool db_stra_set::load(string_array<>& texts) { return ::database::load_text_list(this, m_key, texts); }

int db_stra_set::save(const string_array<>& texts) {
  // Storing an empty list gives 0, so callers must test for -1 and not for zero to detect a
  // failure.
  return ::database::store_text_list(this, m_key, texts) ? texts.get_count() : -1;
}
