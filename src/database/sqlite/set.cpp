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

sqlite::base* set::connection() { return dynamic_cast<sqlite::base*>(m_base); }

void set::record_failure(const char* engine_message) {
  m_engine_error = engine_message == nullptr ? "" : engine_message;
  m_connection_error = m_base->get_error_text();
}

bool set::run_one(statement& st, const parameters& values, std::size_t& next_value, ::database::result_set& result,
                  bool& header_taken) {
  sqlite3* handle = connection()->get_handle();
  const int count = sqlite3_bind_parameter_count(st.get());
  for (int i = 1; i <= count; ++i) {
    var value;
    const char* name = sqlite3_bind_parameter_name(st.get(), i);
    if (!placeholder_value(name, value) && next_value < values.size()) value = values[next_value++];
    st.bind(i, value);
  }
  const int columns = sqlite3_column_count(st.get());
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
  while ((code = st.step()) == SQLITE_ROW) {
    ::database::record row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(st.column_var(c));
    result.rows.push_back(std::move(row));
  }
  st.reset();
  if (code != SQLITE_DONE) {
    m_base->set_error(code & 0xff);
    record_failure(sqlite3_errmsg(handle));
    return false;
  }
  m_base->set_error(SQLITE_OK);
  return true;
}

bool set::run(const char* sql, const parameters& values, ::database::result_set& result) {
  sqlite3* handle = connection()->get_handle();
  const char* text = sql == nullptr ? "" : sql;
  std::size_t next_value = 0;
  bool header_taken = false;
  // A text run again (one statement, as the settings and bulk callers use) keeps its
  // prepared statement.
  if (m_cached.valid() && m_cached_handle == handle && m_cached_sql == text) {
    if (!run_one(m_cached, values, next_value, result, header_taken)) return false;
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
    if (!run_one(st, values, next_value, result, header_taken)) return false;
    const bool whole = text == sql && std::strspn(tail, " \t\r\n;") == std::strlen(tail);
    if (whole) {
      m_cached_sql = sql;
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
  if (sql == nullptr || std::strncmp(sql, "select", 6) != 0) return false;
  std::lock_guard lock(m_base->get_mutex());
  close();
  if (!run(sql, values, m_result)) {
    m_result.clear();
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
  m_exec_result.clear();
  return run(sql, values, m_exec_result);
}

bool set::query_column(string_array<>& column, const char* sql, const parameters& values) {
  if (!query(sql, values)) return false;
  for (const ::database::record& row : m_result.rows) column.add(row.empty() ? string() : row[0].get_string());
  return true;
}

bool set::make_query(const std::vector<string>& statements) {
  flush_fields();
  sqlite::base* c = connection();
  if (c == nullptr || c->get_handle() == nullptr) return false;
  std::lock_guard lock(m_base->get_mutex());
  const bool own_transaction = m_autocommit && !c->in_transaction() && c->begin_transaction();
  bool ok = true;
  for (const string& sql : statements) {
    ::database::result_set ignored;
    if (!run(sql.c_str(), parameters(), ignored)) {
      std::fprintf(stderr, "Error: %s\n", m_engine_error.c_str());
      ok = false;
      break;
    }
  }
  if (own_transaction) ok = ok ? c->commit_transaction() : (c->rollback_transaction(), false);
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
  if (!m_result.rows.empty() && static_cast<std::size_t>(m_cursor) >= m_result.rows.size()) return;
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
  m_fill_row = m_result.rows.empty() ? -1 : m_cursor;
  m_fill_pending = true;
}

void set::flush_fields() const {
  if (!m_fill_pending) return;
  m_fill_pending = false;
  static const var empty_text("");
  const ::database::record* row =
      m_fill_row < 0 || static_cast<std::size_t>(m_fill_row) >= m_result.rows.size() ? nullptr : &m_result.rows[static_cast<std::size_t>(m_fill_row)];
  auto& fields = const_cast<std::vector<::database::field>&>(m_fields);
  auto& edit = const_cast<std::vector<::database::field>&>(m_edit_buffer);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const var& value = row == nullptr || i >= row->size() ? empty_text : (*row)[i];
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

bool set::open() {
  if (m_select_text.is_empty()) {
    m_state = ::database::state_inactive;
    return false;
  }
  return query(m_select_text.c_str());
}

bool set::open(const char* sql) {
  set_select_sql(sql);
  return open();
}

void set::close() {
  m_fill_pending = false;
  m_result.clear();
  m_fields.clear();
  m_edit_buffer.clear();
  ::database::set::close();
  m_state = ::database::state_inactive;
}

bool set::seek(int row) {
  if (m_state != ::database::state_select) return false;
  const int n = num_rows();
  if (row > n - 1) row = n - 1;
  if (row < 0) row = 0;
  m_cursor = row;
  m_bof = m_eof = n == 0;
  fill_fields();
  return true;
}

void set::first() {
  ::database::set::first();
  fill_fields();
}

void set::next() {
  ::database::set::next();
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

void set::cancel() {
  if (m_state == ::database::state_insert || m_state == ::database::state_edit) {
    m_state = m_result.header.empty() ? ::database::state_inactive : ::database::state_select;
  }
}

bool set::set_field_value(const char* name, const var& value) {
  flush_fields();
  if (m_state != ::database::state_select) return ::database::set::set_field_value(name, value);
  const int column = field_index(name);
  if (column < 0) throw ::database::DbErrors("Field not found: %s", name == nullptr ? "" : name);
  for (std::size_t c = 0; c < m_result.header.size(); ++c) {
    if (name != nullptr && std::strcmp(m_result.header[c].name.c_str(), name) == 0 && !m_result.rows.empty()) {
      m_result.rows[static_cast<std::size_t>(m_cursor)][c] = value;
    }
  }
  return true;
}

bool set::locate_value(const char* name, const var& value) {
  if (m_state != ::database::state_select) throw ::database::DbErrors("not in Select state");
  const int column = field_index(name);
  if (column < 0) throw ::database::DbErrors("Field not found: %s", name == nullptr ? "" : name);
  for (std::size_t r = 0; r < m_result.rows.size(); ++r) {
    if (m_result.rows[r][static_cast<std::size_t>(column)].compare(value) == 0) {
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
  if (!m_result.rows.empty()) m_result.rows[static_cast<std::size_t>(m_cursor)][static_cast<std::size_t>(column)] = value;
}

var set::value_at(int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= m_result.header.size()) {
    throw ::database::DbErrors("Field not found: %d", column);
  }
  if (m_result.rows.empty()) return var();
  return m_result.rows[static_cast<std::size_t>(m_cursor)][static_cast<std::size_t>(column)];
}

int set::field_index(const char* name) {
  if (name == nullptr) return -1;
  for (std::size_t c = 0; c < m_result.header.size(); ++c) {
    if (std::strcmp(m_result.header[c].name.c_str(), name) == 0) return static_cast<int>(c);
  }
  return -1;
}

}  // namespace sqlite
