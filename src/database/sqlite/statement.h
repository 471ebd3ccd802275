// sqlite::statement: one prepared statement, finalised with its owner, with values bound from
// vars (texts keep their length, so quotes, NULs and keywords travel as data).
#pragma once

#include "text/string.h"
#include "values/var.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

class statement {
public:
  statement() = default;
  // Prepares the first statement of the text; tail() then gives the rest.
  statement(sqlite3* handle, const char* sql, int length = -1);
  statement(sqlite3* handle, const string& sql) : statement(handle, sql.c_str(), static_cast<int>(sql.get_length())) {}
  statement(statement&& other) noexcept;
  statement& operator=(statement&& other) noexcept;
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  ~statement() { finalize(); }

  bool valid() const { return m_statement != nullptr; }
  int get_prepare_result() const { return m_prepare_result; }
  sqlite3_stmt* get() const { return m_statement; }
  const char* tail() const { return m_tail; }

  // Integers as integers, floating values as reals, null and unset vars as NULL, every other
  // kind as its text. Answers the engine's code.
  int bind(int index, const var& value);
  int bind_text(int index, const char* text, int length);
  // Bytes that are UTF-8 text as TEXT, any others (a NUL inside, invalid sequences) as a BLOB:
  // the engine's text functions and its tools cut TEXT at a NUL, and other readers refuse TEXT
  // that is not UTF-8. Either comes back as the same bytes through column_text.
  int bind_bytes(int index, const char* data, int length);
  int step();
  int reset();
  void finalize();

  // The column as a var of its text (NULL gives the null kind).
  var column_var(int column) const;
  string column_text(int column) const;

private:
  sqlite3_stmt* m_statement = nullptr;
  const char* m_tail = nullptr;
  int m_prepare_result = 0;
};

// Whether the bytes are UTF-8 text without a NUL, which bind_bytes stores as TEXT.
bool is_plain_text(const char* data, strsize length);

}  // namespace sqlite
