// The simple database record set and its statement parser.
#include "database/simpledb/set.h"

#include "database/simpledb/base.h"
#include "database/simpledb/table.h"
#include "text/parse/lexer.h"

namespace simpledb {

namespace {

// Moves the caller's own pointer. The terminating NUL is none of the four characters, so the loop
// stops there and never runs past the text.
void skip_spaces(const char*& cursor) {
  while (*cursor == ' ' || *cursor == '\t' || *cursor == '\r' || *cursor == '\n') ++cursor;
}

}  // namespace

set::set(::database::base* connection) : ::object(connection != nullptr ? connection->get_app() : nullptr), ::database::set(connection) {}
set::~set() = default;

// Runs nothing and answers false in every case. Its only effect is to record why the base is
// unusable; with a valid base the error texts stay as they were.
bool set::query(const char*) {
  if (m_base == nullptr) {
    m_engine_error = m_connection_error = "base is not defined";
  } else if (dynamic_cast<simpledb::base*>(m_base) == nullptr) {
    m_engine_error = m_connection_error = "base is not valid";
  }
  return false;
}

bool set::open() { return open_select_text(); }

bool set::open(const char* sql) {
  set_select_sql(sql);
  return open();
}

void set::close() {
  m_result.clear();
  close_buffers();
}

void set::cancel() { cancel_editing(!m_result.header.empty()); }

// Only the returned copy is lowered, so "SELECT" matches "select" while table names, read through
// read_name, keep their case.
string set::read_keyword(const char*& cursor) {
  string name = read_name(cursor);
  name.make_lower();
  return name;
}

string set::read_name(const char*& cursor) {
  skip_spaces(cursor);
  return str::consume_nc_name(cursor);
}

// The cursor passes the closing quote and value is set only on success; on failure value is
// untouched. For example 'it''s' gives it's and leaves the cursor just after the last quote.
bool set::read_value(const char*& cursor, string& value) {
  skip_spaces(cursor);
  if (*cursor != '\'') return false;
  string text;
  for (const char* p = cursor + 1; *p != '\0'; ++p) {
    if (*p == '\'') {
      // Looking one ahead stays inside the text: after a quote there is at least the terminating
      // NUL.
      if (p[1] == '\'') {
        text += '\'';
        ++p;
        continue;
      }
      value = text;
      cursor = p + 1;
      return true;
    }
    text += *p;
  }
  return false;
}

// Rows of the previous statement are dropped first, even when the new one fails to parse. What
// parse_select raises goes on to the caller, while parse_insert turns exceptions into a result
// row.
bool set::exec(const char* sql) {
  m_result.clear();
  const char* cursor = sql == nullptr ? "" : sql;
  const string keyword = read_keyword(cursor);
  if (keyword == "select") return parse_select(cursor);
  if (keyword == "insert") return parse_insert(cursor);
  return false;
}

bool set::parse_select(const char*& cursor) {
  skip_spaces(cursor);
  if (*cursor == '*') {
    ++cursor;
    skip_spaces(cursor);
  } else {
    read_name(cursor);
    while (*cursor == ',') {
      str::consume(cursor, ',');
      read_name(cursor);
    }
  }
  if (read_keyword(cursor) != "from") return false;
  std::vector<string> tables;
  tables.push_back("table:" + read_table_name(cursor));
  for (;;) {
    if (*cursor == ',') {
      ++cursor;
      tables.push_back("table:" + read_table_name(cursor));
      continue;
    }
    skip_spaces(cursor);
    if (!starts_nc_name(cursor)) break;
    const string word = read_keyword(cursor);
    if (word == "inner") {
      if (read_keyword(cursor) != "join") return false;
      tables.push_back("join:inner");
      tables.push_back("table:" + read_table_name(cursor));
    } else if (word == "left" || word == "right") {
      return false;
    } else if (word == "on") {
      if (read_condition(cursor).is_empty()) return false;
    } else {
      tables.push_back("table:" + read_table_name(cursor));
    }
  }
  if (tables.size() != 1) return true;
  auto* connection = dynamic_cast<simpledb::base*>(m_base);
  if (connection == nullptr) return false;
  // Skips the six characters of "table:", so "table:users" opens users. The first entry is always
  // a table, as it is pushed before the loop.
  const string name(tables[0].c_str() + 6);
  table t(connection, name.c_str());  // a table that will not open raises out of exec
  std::fstream& data = t.data();
  data.seekg(0);
  for (;;) {
    // Peeking takes nothing from the stream, so an end between rows finishes the select, while a
    // row that fails to read makes it false with the earlier rows kept.
    if (data.peek() == std::char_traits<char>::eof()) break;
    record_row row;
    row.m_table = &t;
    if (!row.read(data)) return false;
    m_result.rows.push_back(row.m_values);
  }
  return true;
}

// The whole statement is parsed before the table is opened, so a syntax error touches no file and
// leaves no result row. An exception leaves one row with a message. Both answer false.
bool set::parse_insert(const char*& cursor) {
  try {
    if (read_keyword(cursor) != "into") return false;
    const string name = read_table_name(cursor);
    if (name.is_empty()) return false;
    if (read_keyword(cursor) != "values") return false;
    skip_spaces(cursor);
    if (*cursor != '(') return false;
    ++cursor;
    std::vector<var> values;
    for (;;) {
      string value;
      // An unterminated literal stores nothing: a cut statement never writes half a row.
      if (!read_value(cursor, value)) return false;
      values.emplace_back(value);
      skip_spaces(cursor);
      // The list ends here and later text is not looked at. An empty list "()" has already failed,
      // since read_value needs an opening quote.
      if (*cursor == ')') break;
      if (*cursor != ',') return false;
      ++cursor;
    }
    auto* connection = dynamic_cast<simpledb::base*>(m_base);
    if (connection == nullptr) throw table_error("no simple database connection");
    table t(connection, name.c_str());
    record_row row;
    row.m_table = &t;
    row.m_values = values;
    {
      // Held from the seek to the flush, so no other holder of this lock can append between
      // finding the end and writing there.
      std::lock_guard lock(t.append_lock());
      std::fstream& data = t.data();
      data.seekp(0, std::ios::end);
      row.write(data);
      // Pushes buffered bytes out before the check below, so a failed write shows in the stream's
      // state instead of being reported as inserted.
      data.flush();
      if (!data) throw table_error("the row was not written");
    }
    m_result.rows.push_back({var("one row inserted")});
    return true;
  } catch (...) {
    m_result.rows.push_back({var("could not add row")});
    return false;
  }
}

}  // namespace simpledb
