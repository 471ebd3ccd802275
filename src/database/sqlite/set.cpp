// The SQLite record set: queries through prepared statements, the cursor on the result, and the
// statement lists of the editing cycle.
#include "database/sqlite/set.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "containers/string_array.h"
#include "database/db_errors.h"
#include "database/sqlite/base.h"
#include "database/sqlite/statement.h"

namespace sqlite {

namespace {

// The whole declared type must match, in any case: "INTEGER" is recognised, "INT" keeps the
// current type. SQLite gives no declared type for an expression such as count(*), so that keeps it
// too.
int declared_field_type(const char* declared, int current) {
  if (declared == nullptr) return current;
  string lower(declared);
  lower.make_lower();
  if (lower == "integer") return ::database::field_type_integer;
  if (lower == "string") return ::database::field_type_string;
  if (lower == "numeric") return ::database::field_type_numeric;
  return current;
}

}  // namespace

set::set(::database::base* connection) : ::object(connection != nullptr ? connection->get_app() : nullptr), ::database::set(connection) {}
set::~set() = default;

// Null when there is no connection or it is of another kind; callers that can meet either check
// before using it.
sqlite::base* set::connection() { return dynamic_cast<sqlite::base*>(m_base); }

// Call m_base->set_error() first: the connection's text is copied here and would otherwise
// describe an earlier result.
void set::record_failure(const char* engine_message) {
  m_engine_error = engine_message == nullptr ? "" : engine_message;
  m_connection_error = m_base->get_error_text();
}

// Binds, runs and reads one prepared statement, appending its rows to those already there.
// next_value and header_taken belong to run() and carry over between the statements of one text:
// if the first uses two positional values, the second starts with the third.
bool set::run_one(statement& st, const parameters& values, std::size_t& next_value, ::database::result_set& result,
                  packed_rows& rows, bool& header_taken) {
  sqlite3* handle = connection()->get_handle();
  const int count = sqlite3_bind_parameter_count(st.get());
  for (int i = 1; i <= count; ++i) {
    var value;
    const char* name = sqlite3_bind_parameter_name(st.get(), i);
    // A placeholder that placeholder_value() resolves uses up no positional value. When the values
    // run out, the unset var is bound.
    if (!placeholder_value(name, value) && next_value < values.size()) value = values[next_value++];
    st.bind(i, value);
  }
  const int columns = sqlite3_column_count(st.get());
  // The header comes from the first statement that has columns; later ones in the same text leave
  // it alone.
  if (columns > 0 && !header_taken) {
    header_taken = true;
    result.header.resize(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      ::database::field_properties& header = result.header[static_cast<std::size_t>(c)];
      header.name = sqlite3_column_name(st.get(), c);
      header.type = declared_field_type(sqlite3_column_decltype(st.get(), c), header.type);
    }
  }
  int code;
  {
    // The cells are read as the engine's values under the connection's own lock, held for the
    // whole walk: one lock instead of one for every call on every cell.
    sqlite3_mutex* engine_lock = sqlite3_db_mutex(handle);
    sqlite3_mutex_enter(engine_lock);
    while ((code = st.step()) == SQLITE_ROW) {
      rows.begin_row();
      for (int c = 0; c < columns; ++c) {
        // The value belongs to the statement and lasts only until the next step, so its bytes are
        // copied into the packed rows at once.
        sqlite3_value* value = sqlite3_column_value(st.get(), c);
        if (sqlite3_value_type(value) == SQLITE_NULL) {
          rows.add_null();
          continue;
        }
        // The text is asked for before its length: the call may convert the value, a number for
        // instance, and the length must be that of the converted text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const int length = text != nullptr ? sqlite3_value_bytes(value) : 0;
        rows.add_text(text != nullptr ? text : "", length);
      }
    }
    sqlite3_mutex_leave(engine_lock);
  }
  // Reset on success and failure alike, so that the statement does not stay open on its rows and a
  // cached one can be bound and run again.
  st.reset();
  if (code != SQLITE_DONE) {
    // The low byte is the primary result code, which the connection's texts are indexed by: the
    // extended code 517 becomes 5.
    m_base->set_error(code & 0xff);
    record_failure(sqlite3_errmsg(handle));
    return false;
  }
  m_base->set_error(SQLITE_OK);
  return true;
}

// Checks before anything is stepped that the first statement only reads and that no second one
// follows. A null tail means nothing follows. On refusal the error is recorded and the caller just
// returns false.
bool set::only_one_read(const statement& first, const char* tail) {
  const char* refusal = nullptr;
  if (!sqlite3_stmt_readonly(first.get())) refusal = "a query may not write";
  // What follows the statement may be blanks, semicolons and comments only.
  while (refusal == nullptr && tail != nullptr && *tail != '\0') {
    statement next(connection()->get_handle(), tail);
    // Text that does not compile is refused as well as a real second statement; only a tail that
    // compiles to nothing lets the loop go on.
    if (next.get_prepare_result() != SQLITE_OK || next.valid()) refusal = "a query runs one statement only";
    else if (next.tail() == tail) break;
    tail = next.tail();
  }
  if (refusal == nullptr) return true;
  m_base->set_error(SQLITE_ERROR);
  record_failure(refusal);
  return false;
}

// Runs each statement of the text in turn. Each is prepared only after the one before it has run,
// so a text may create a table and then insert into it. A failure stops the run, but the effects
// of earlier statements stay unless a surrounding transaction is rolled back.
bool set::run(const char* sql, const parameters& values, ::database::result_set& result, packed_rows& rows, bool one_read) {
  sqlite3* handle = connection()->get_handle();
  const char* text = sql == nullptr ? "" : sql;
  std::size_t next_value = 0;
  bool header_taken = false;
  // A text run again (one statement, as the settings and bulk callers use) keeps its
  // prepared statement.
  if (m_cached.valid() && m_cached_handle == handle && m_cached_sql == text) {
    // Kept only when nothing followed the statement.
    if (one_read && !only_one_read(m_cached, nullptr)) return false;
    if (!run_one(m_cached, values, next_value, result, rows, header_taken)) return false;
    m_engine_error = string();
    m_connection_error = string();
    return true;
  }
  while (*text != '\0') {
    statement st(handle, text);
    if (st.get_prepare_result() != SQLITE_OK) {
      m_base->set_error(st.get_prepare_result() & 0xff);
      record_failure(sqlite3_errmsg(handle));
      return false;
    }
    const char* tail = st.tail();
    if (!st.valid()) {  // blanks or a comment
      text = tail;
      continue;
    }
    if (one_read && !only_one_read(st, tail)) return false;
    if (!run_one(st, values, next_value, result, rows, header_taken)) return false;
    // Cached only when the first statement is the whole text, apart from blanks and semicolons
    // after it. "select 1; " qualifies; "select 1; select 2" or a text with a trailing comment
    // does not.
    const bool whole = text == sql && std::strspn(tail, " \t\r\n;") == std::strlen(tail);
    if (whole) {
      m_cached_sql = sql;
      // The cached statement belongs to this handle. After a reconnect the handle differs, and the
      // text is prepared anew.
      m_cached_handle = handle;
      m_cached = std::move(st);
      break;
    }
    text = tail;
  }
  m_engine_error = string();
  m_connection_error = string();
  return true;
}

bool set::query(const char* sql, const parameters& values) {
  if (m_base == nullptr) {
    m_engine_error = m_connection_error = "base is not defined";
    return false;
  }
  if (connection() == nullptr) {
    m_engine_error = m_connection_error = "base is not valid";
    return false;
  }
  if (connection()->get_handle() == nullptr) {
    m_engine_error = m_connection_error = "No base Connection";
    return false;
  }
  // The text must start with lower-case "select", without leading blanks. Otherwise the answer is
  // false with the open result and the error texts untouched, since close() comes later.
  if (sql == nullptr || std::strncmp(sql, "select", 6) != 0) return false;
  std::lock_guard lock(m_base->get_mutex());
  close();
  // A run can fail after some rows were read; they are dropped so that no partial result is left.
  if (!run(sql, values, m_result, m_rows, true)) {
    m_result.clear();
    m_rows.clear();
    return false;
  }
  m_active = true;
  m_state = ::database::state_select;
  first();
  return true;
}

bool set::exec(const char* sql, const parameters& values) {
  if (m_base == nullptr || connection() == nullptr || connection()->get_handle() == nullptr) {
    m_engine_error = m_connection_error = "No base Connection";
    return false;
  }
  // Results go to members of their own, so running a command leaves the open query and its cursor
  // in place. The rows are unpacked even after a failure and then hold what was read before it.
  m_exec_result.clear();
  m_exec_rows.clear();
  const bool ran = run(sql, values, m_exec_result, m_exec_rows);
  m_exec_rows.unpack(m_exec_result.rows);
  m_exec_rows.clear();
  return ran;
}

// Replaces the set's open result, and appends to the column without clearing it. A failed query
// adds nothing.
bool set::query_column(string_array<>& column, const char* sql, const parameters& values) {
  if (!query(sql, values)) return false;
  for (std::size_t r = 0; r < row_count(); ++r) column.add(cell(r, 0).get_string());
  return true;
}

bool set::make_query(const std::vector<string>& statements) {
  flush_fields();
  sqlite::base* c = connection();
  if (c == nullptr || c->get_handle() == nullptr) return false;
  std::lock_guard lock(m_base->get_mutex());
  // One failing statement undoes the whole list when the transaction was begun here. With a
  // transaction already open, or m_autocommit off, the earlier statements remain in effect and the
  // rollback is up to the caller.
  const bool ok = c->run_in_transaction(
      [&] {
        for (const string& sql : statements) {
          ::database::result_set ignored;
          packed_rows ignored_rows;
          if (!run(sql.c_str(), parameters(), ignored, ignored_rows)) {
            std::fprintf(stderr, "Error: %s\n", m_engine_error.c_str());
            return false;
          }
        }
        return true;
      },
      m_autocommit);
  // On failure m_state is left as it was, so an edit or insert is still in progress.
  if (!ok) return false;
  m_active = true;
  m_state = ::database::state_select;
  refresh();
  return true;
}

bool set::make_insert() {
  if (!make_query(m_insert_statements)) return false;
  last();
  return true;
}

bool set::make_edit() { return make_query(m_update_statements); }
bool set::make_deletion() { return make_query(m_delete_statements); }

void set::fill_fields() {
  if (m_base == nullptr || m_result.header.empty()) return;
  // A cursor past the last row leaves the buffers as they are. An empty result goes on, and its
  // fields are filled with empty texts.
  if (row_count() != 0 && static_cast<std::size_t>(m_cursor) >= row_count()) return;
  if (m_fields.empty()) {
    m_fields.resize(m_result.header.size());
    m_edit_buffer.resize(m_result.header.size());
    for (std::size_t i = 0; i < m_result.header.size(); ++i) {
      m_fields[i].properties = m_result.header[i];
      m_edit_buffer[i].properties = m_result.header[i];
    }
  }
  // The values are copied when a buffer is first read: a walk over the rows that reads the
  // result directly copies nothing.
  m_fill_row = row_count() == 0 ? -1 : m_cursor;
  // Until flush_fields() runs, m_fields may hold the values of an earlier row, so a method that
  // reads or changes the buffers must flush first.
  m_fill_pending = true;
}

// Does the copy that fill_fields() put off, at most once per request. It is const so that reading
// methods can call it, hence the casts on the two buffers.
void set::flush_fields() const {
  if (!m_fill_pending) return;
  m_fill_pending = false;
  static const var empty_text("");
  const bool on_row = m_fill_row >= 0 && static_cast<std::size_t>(m_fill_row) < row_count();
  const std::size_t row = on_row ? static_cast<std::size_t>(m_fill_row) : 0;
  const std::size_t row_size = !on_row ? 0 : m_unpacked ? m_result.rows[row].size() : m_rows.row_size(row);
  auto& fields = const_cast<std::vector<::database::field>&>(m_fields);
  auto& edit = const_cast<std::vector<::database::field>&>(m_edit_buffer);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // With no current row, or past the end of a short one, a field gets an empty text, not an
    // unset var.
    const var value = i >= row_size ? empty_text : cell(row, i);
    fields[i].value = value;
    if (i < edit.size()) edit[i].value = value;
  }
}

var set::get_field_value(const char* name) {
  flush_fields();
  return ::database::set::get_field_value(name);
}

var set::field_value(const char* name) {
  flush_fields();
  return ::database::set::field_value(name);
}

var set::field_value(int index) {
  flush_fields();
  return ::database::set::field_value(index);
}

void set::edit() {
  // Flushing before the state changes matters: a copy still pending would later overwrite the
  // values typed into the edit buffer.
  flush_fields();
  ::database::set::edit();
}

void set::insert() {
  flush_fields();
  ::database::set::insert();
}

int set::next_id(const char* sequence_name) {
  sqlite::base* c = connection();
  return c != nullptr && c->is_active() ? c->next_id(sequence_name) : -1;
}

bool set::open() { return open_select_text(); }

bool set::open(const char* sql) {
  set_select_sql(sql);
  return open();
}

void set::close() {
  // The pending copy refers to a row that is about to go, so it is dropped, not carried out.
  m_fill_pending = false;
  m_result.clear();
  m_rows.clear();
  m_unpacked = false;
  close_buffers();
}

bool set::seek(int row) {
  if (!seek_selected(row)) return false;
  fill_fields();
  return true;
}

void set::first() {
  ::database::set::first();
  fill_fields();
}

void set::next() {
  ::database::set::next();
  // Stepping past the last row requests no copy, so the buffers keep that row's values.
  if (!m_eof) fill_fields();
}

void set::prev() {
  ::database::set::prev();
  fill_fields();
}

void set::last() {
  ::database::set::last();
  fill_fields();
}

void set::cancel() { cancel_editing(!m_result.header.empty()); }

// In the select state this changes the row in memory only and runs no SQL; in the other states the
// base class handles the value.
bool set::set_field_value(const char* name, const var& value) {
  flush_fields();
  if (m_state != ::database::state_select) return ::database::set::set_field_value(name, value);
  const int column = field_index(name);
  if (column < 0) throw ::database::DbErrors("Field not found: %s", name == nullptr ? "" : name);
  for (std::size_t c = 0; c < m_result.header.size(); ++c) {
    // Every column of that name is set, not just the first: in a join with two "id" columns both
    // change.
    if (name != nullptr && std::strcmp(m_result.header[c].name.c_str(), name) == 0 && row_count() != 0) {
      ::database::record& row = writable_row(static_cast<std::size_t>(m_cursor));
      if (c < row.size()) row[c] = value;
    }
  }
  return true;
}

// Goes through the rows from the top and stops at the first match. Without a match the cursor
// stays where it was.
bool set::locate_value(const char* name, const var& value) {
  if (m_state != ::database::state_select) throw ::database::DbErrors("not in Select state");
  const int column = field_index(name);
  if (column < 0) throw ::database::DbErrors("Field not found: %s", name == nullptr ? "" : name);
  for (std::size_t r = 0; r < row_count(); ++r) {
    if (cell(r, static_cast<std::size_t>(column)).compare(value) == 0) {
      seek(static_cast<int>(r));
      return true;
    }
  }
  return false;
}

void set::set_value_at(int column, const var& value) {
  flush_fields();
  if (m_state != ::database::state_select) throw ::database::DbErrors("Not in Insert or Edit or Select state");
  if (column < 0 || static_cast<std::size_t>(column) >= m_result.header.size()) {
    throw ::database::DbErrors("Field not found: %d", column);
  }
  if (row_count() != 0) {
    ::database::record& row = writable_row(static_cast<std::size_t>(m_cursor));
    if (static_cast<std::size_t>(column) < row.size()) row[static_cast<std::size_t>(column)] = value;
  }
}

var set::value_at(int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= m_result.header.size()) {
    throw ::database::DbErrors("Field not found: %d", column);
  }
  // An empty result gives an unset var, while a wrong column throws even then.
  if (row_count() == 0) return var();
  return cell(static_cast<std::size_t>(m_cursor), static_cast<std::size_t>(column));
}

// The match is case-sensitive and the first column wins when names repeat; -1 for a null or
// unknown name.
int set::field_index(const char* name) {
  if (name == nullptr) return -1;
  for (std::size_t c = 0; c < m_result.header.size(); ++c) {
    if (std::strcmp(m_result.header[c].name.c_str(), name) == 0) return static_cast<int>(c);
  }
  return -1;
}

var set::cell(std::size_t row, std::size_t column) const {
  if (!m_unpacked) return m_rows.cell(row, column);
  if (row >= m_result.rows.size() || column >= m_result.rows[row].size()) return var();
  return m_result.rows[row][column];
}

// Moves all rows over and empties the packed form; close() is what switches back. Code that reads
// m_rows directly has to check m_unpacked first.
void set::unpack() const {
  if (m_unpacked) return;
  m_rows.unpack(m_result.rows);
  m_rows.clear();
  m_unpacked = true;
}

::database::record& set::writable_row(std::size_t row) {
  // Packed cells cannot be changed in place, so the first write converts the whole result. The
  // reference holds until the result is closed or replaced.
  unpack();
  return m_result.rows[row];
}

const ::database::result_set& set::get_result() const {
  // The first call turns every cell into a var, which is costly on a large result; cell() reads
  // single values without that.
  unpack();
  return m_result;
}

}  // namespace sqlite
