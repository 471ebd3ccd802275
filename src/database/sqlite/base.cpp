// The SQLite connection: open with its pragmas, result texts, transactions, sequences and the
// key-value tables.
#include "database/sqlite/base.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "database/db_errors.h"
#include "database/sqlite/set.h"
#include "database/sqlite/statement.h"

namespace sqlite {

namespace {

constexpr const char* result_texts[] = {
    "Successful result",
    "SQL error or missing database",
    "An internal logic error in SQLite",
    "Access permission denied",
    "Callback routine requested an abort",
    "The database file is locked",
    "A table in the database is locked",
    "A malloc() failed",
    "Attempt to write a readonly database",
    "Operation terminated by sqlite_interrupt()",
    "Some kind of disk I/O error occurred",
    "The database disk image is malformed",
    "(Internal Only) Table or record not found",
    "Insertion failed because database is full",
    "Unable to open the database file",
    "base lock protocol error",
    "(Internal Only) base table is is_empty",
    "The database schema changed",
    "Too much data for one row of a table",
    "Abort due to contraint violation",
    "Data type mismatch",
};

constexpr const char* undefined_error = "Undefined SQLite error";

// Switching a new file to WAL takes its exclusive lock. Two programs opening the file at once
// both hold its shared lock on the way there, and SQLite answers one of them BUSY at once
// instead of waiting for the other (that would deadlock), busy time-out or not. That one tries
// again, with a growing pause, until the other is through or the busy time-out has passed.
int run_pragma(sqlite3* handle, const char* pragma, char** message) {
  int waited = 0;
  for (int pause = 1;; pause = pause < 64 ? pause * 2 : pause) {
    const int code = sqlite3_exec(handle, pragma, nullptr, nullptr, message);
    if ((code & 0xff) != SQLITE_BUSY || waited >= base::busy_timeout_ms) return code;
    sqlite3_free(*message);
    *message = nullptr;
    waited += sqlite3_sleep(pause);
  }
}

}  // namespace

string quote_text(const char* text) {
  string result;
  if (text == nullptr) return result;
  for (const char* p = text; *p != '\0'; ++p) {
    result += *p;
    if (*p == '\'') result += '\'';
  }
  string doubled;
  for (strsize i = 0; i < result.get_length(); ++i) {
    doubled += result[i];
    if (result[i] == '"') doubled += '"';
  }
  return doubled;
}

string quote_identifier(const char* name) {
  string result("\"");
  for (const char* p = name == nullptr ? "" : name; *p != '\0'; ++p) {
    result += *p;
    if (*p == '"') result += '"';
  }
  result += '"';
  return result;
}

base::base(quelm::application* app) : ::object(app), ::database::base(app) {
  m_error_text = "Unknown database error";
  m_host = "localhost";
  m_database_name = "sqlite.db";
  m_login = "root";
}

base::~base() { disconnect(); }

std::unique_ptr<::database::set> base::create_set() { return std::make_unique<set>(this); }

int base::set_error(int code) {
  // Every statement reports its code: the text is made anew only when the code changes.
  const char* text = code >= 0 && code <= 20 ? result_texts[code] : undefined_error;
  if (text != m_error_source) {
    m_error_text = text;
    m_error_source = text;
  }
  return code;
}

int base::connect() {
  disconnect();
  if (sqlite3_open_v2(m_database_name.c_str(), &m_handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    return 0;
  }
  sqlite3_busy_timeout(m_handle, busy_timeout_ms);
  // A damaged page deep in the file opens without complaint, and writing on top of it can
  // spread the damage: such a file is refused before anything is written to it (the journal
  // mode too), and left as it is for sqlite3's .recover.
  string damage;
  int check_code = SQLITE_CORRUPT;
  {
    // A file that cannot be read fails already here (not a database, no room for its shared
    // memory file in a read-only folder): that is the cause to report.
    statement check(m_handle, "PRAGMA quick_check(1)");
    const int code = check.valid() ? check.step() : check.get_prepare_result();
    if (code != SQLITE_ROW) {
      damage = sqlite3_errmsg(m_handle);
      check_code = code & 0xff;
    } else if (!(check.column_text(0) == "ok")) {
      damage = check.column_text(0);
    }
  }
  if (!damage.is_empty()) {
    std::fprintf(stderr, "Error: %s: %s\n", m_database_name.c_str(), damage.c_str());
    set_error(check_code);
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    throw ::database::DbErrors("%s", reported_error(check_code).c_str());
  }
  // WAL with synchronous=NORMAL keeps every committed transaction through a crash of the
  // process, and the file sound through a power loss.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA cache_size=-20000",
                             "PRAGMA temp_store=MEMORY", "PRAGMA foreign_keys=ON"}) {
    char* message = nullptr;
    const int code = set_error(run_pragma(m_handle, pragma, &message));
    if (code != SQLITE_OK) {
      std::fprintf(stderr, "Error: %s\n", message != nullptr ? message : sqlite3_errmsg(m_handle));
      sqlite3_free(message);
      throw ::database::DbErrors("%s", reported_error(code).c_str());
    }
  }
  m_active = true;
  return 1;
}

string base::reported_error(int code) const {
  if (m_error_source != undefined_error) return m_error_text;
  return m_error_text + ": " + sqlite3_errstr(code);
}

void base::disconnect() {
  if (m_handle != nullptr) {
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
  }
  m_in_transaction = false;
  ::database::base::disconnect();
}

int base::drop() {
  if (!m_active) return 5;
  disconnect();
  int result = 0;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const string path = m_database_name + suffix;
    if (std::remove(path.c_str()) != 0 && *suffix == '\0') result = 5;
  }
  return result;
}

bool base::run(const char* sql) {
  if (m_handle == nullptr) return false;
  return set_error(sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr)) == SQLITE_OK;
}

bool base::begin_transaction() {
  if (!m_active || m_in_transaction) return false;
  if (!run("BEGIN IMMEDIATE")) return false;
  m_in_transaction = true;
  return true;
}

bool base::commit_transaction() {
  if (!m_active || !m_in_transaction) return false;
  if (!run("COMMIT")) {
    // A commit that fails leaves the transaction open: roll it back so the connection is usable.
    run("ROLLBACK");
    m_in_transaction = false;
    return false;
  }
  m_in_transaction = false;
  return true;
}

bool base::rollback_transaction() {
  if (!m_active || !m_in_transaction) return false;
  const bool done = run("ROLLBACK");
  m_in_transaction = false;
  return done;
}

bool base::run_in_transaction(const std::function<bool()>& work, bool own) {
  const bool begun = own && !in_transaction() && begin_transaction();
  const bool ok = work();
  if (!begun) return ok;
  if (ok) return commit_transaction();
  rollback_transaction();
  return false;
}

int base::next_id(const char* sequence_name) {
  if (!m_active || m_handle == nullptr) return -1;
  std::lock_guard lock(get_mutex());
  const string table = quote_identifier(m_sequence_table.c_str());
  // Inside a caller's transaction a savepoint nests; otherwise take the write lock at once so
  // that no other process reads the same number between our read and our write.
  const bool nested = !sqlite3_get_autocommit(m_handle);
  if (!run(nested ? "SAVEPOINT next_id" : "BEGIN IMMEDIATE")) {
    m_last_result = 1;
    return -1;
  }
  const auto finish = [&](bool ok) {
    if (ok) ok = run(nested ? "RELEASE next_id" : "COMMIT");
    if (!ok) run(nested ? "ROLLBACK TO next_id; RELEASE next_id" : "ROLLBACK");
    return ok;
  };
  statement update(m_handle, "UPDATE " + table + " SET nextid = nextid + 1 WHERE seq_name = ? RETURNING nextid");
  if (!update.valid()) {
    m_last_result = 1;
    finish(false);
    return -1;
  }
  update.bind(1, var(sequence_name));
  int code = update.step();
  int64 number = -1;
  if (code == SQLITE_ROW) {
    number = sqlite3_column_int64(update.get(), 0);
    code = update.step();
  } else if (code == SQLITE_DONE) {
    statement add(m_handle, "INSERT INTO " + table + " (nextid, seq_name) VALUES (1, ?)");
    if (add.valid()) {
      add.bind(1, var(sequence_name));
      code = add.step();
      number = 1;
    } else {
      code = SQLITE_ERROR;
    }
  }
  update.finalize();
  m_last_result = code == SQLITE_DONE ? SQLITE_OK : code;
  if (!finish(code == SQLITE_DONE)) return -1;
  return static_cast<int>(number);
}

bool base::ensure_table(const char* table, const char* value_type) {
  if (m_handle == nullptr || table == nullptr) return false;
  std::lock_guard lock(get_mutex());
  const string sql = "CREATE TABLE IF NOT EXISTS " + quote_identifier(table) + " (id text primary key, value " + value_type + ")";
  return run(sql.c_str());
}

bool base::ensure_integer_table(const char* table) { return ensure_table(table, "integer"); }
bool base::ensure_string_table(const char* table) { return ensure_table(table, "text"); }

}  // namespace sqlite
