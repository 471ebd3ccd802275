// sqlite::base: one SQLite database file as a database connection. Opened in WAL mode with
// synchronous=NORMAL and a busy time-out, so a crash never tears the file and a second process
// waits for the lock rather than failing at once.
#pragma once

#include <functional>

#include "database/base.h"

struct sqlite3;

namespace sqlite {

class base : public ::database::base {
public:
  explicit base(quelm::application* app = nullptr);
  ~base() override;

  std::unique_ptr<::database::set> create_set() override;
  int status() override { return m_active ? 1 : 0; }
  int set_error(int code) override;
  // 1 when open, 0 when the file cannot be opened; throws DbErrors when a pragma fails.
  int connect() override;
  void disconnect() override;
  int create() override { return connect(); }
  // 5 for a closed connection or a file that will not go; else 0.
  int drop() override;
  // Atomic across threads and processes: one immediate transaction (a savepoint when the
  // caller's transaction is open) advances the row or creates it at 1. -1 on failure.
  int next_id(const char* sequence_name) override;
  bool begin_transaction() override;
  bool commit_transaction() override;
  bool rollback_transaction() override;
  bool in_transaction() override { return m_in_transaction; }
  // Runs the work in a transaction of its own unless one is open already (or own is false):
  // committed when the work answers true, else rolled back. The work's answer; false also
  // when the commit fails.
  bool run_in_transaction(const std::function<bool()>& work, bool own = true);
  // The table of exactly that name, created when missing; safe inside a caller's transaction.
  bool ensure_integer_table(const char* table) override;
  bool ensure_string_table(const char* table) override;

  sqlite3* get_handle() const { return m_handle; }
  int get_last_result() const { return m_last_result; }
  // The time a statement waits for another connection's lock before it gives up.
  static constexpr int busy_timeout_ms = 10000;

private:
  bool ensure_table(const char* table, const char* value_type);
  // The error text, naming the engine's text for the code when the table has none of its own.
  string reported_error(int code) const;
  bool run(const char* sql);

  sqlite3* m_handle = nullptr;
  bool m_in_transaction = false;
  int m_last_result = 0;
  const char* m_error_source = nullptr;
};

// The text with single quotes doubled, then double quotes doubled.
string quote_text(const char* text);
// The name as a double-quoted SQL identifier.
string quote_identifier(const char* name);

}  // namespace sqlite
