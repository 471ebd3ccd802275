// sqlite::set: the record set of an SQLite connection. A select fills the result with all rows
// at once; exec runs any statement into a second result. Statement values are always bound.
#pragma once

#include <initializer_list>
#include <vector>

#include "database/fields.h"
#include "database/set.h"
#include "database/sqlite/packed_rows.h"
#include "database/sqlite/statement.h"

namespace sqlite {

class base;

// The values bound, in order, to a statement's parameters.
using parameters = std::vector<var>;

class set : public ::database::set {
public:
  explicit set(::database::base* connection);
  ~set() override;

  bool make_insert() override;
  bool make_edit() override;
  bool make_deletion() override;
  void fill_fields() override;
  int next_id(const char* sequence_name) override;
  int num_rows() override { return static_cast<int>(row_count()); }
  bool open() override;
  bool open(const char* sql) override;
  bool exec() override { return exec(m_exec_text.c_str()); }
  bool exec(const char* sql) override { return exec(sql, parameters()); }
  ::database::result_set* get_exec_result() override { return &m_exec_result; }
  bool query(const char* sql) override { return query(sql, parameters()); }
  void close() override;
  bool seek(int row) override;
  void first() override;
  void next() override;
  void prev() override;
  void last() override;
  void cancel() override;
  bool set_field_value(const char* name, const var& value) override;
  var get_field_value(const char* name) override;
  var field_value(const char* name) override;
  var field_value(int index) override;
  void edit() override;
  void insert() override;

  // Only texts that begin "select" (lower case) and hold one statement that does not write
  // run; the values are bound in order.
  bool query(const char* sql, const parameters& values);
  // Any statements, in order: the first that gives rows names the columns of the execute
  // result, and the rows of every statement are added to it.
  bool exec(const char* sql, const parameters& values);
  bool query_column(string_array<>& column, const char* sql, const parameters& values = parameters());
  // Runs the list inside one transaction when autocommit is on; ":OLD_"/":NEW_" bound. A
  // failing statement rolls the list back and answers false.
  bool make_query(const std::vector<string>& statements);
  bool locate_value(const char* name, const var& value);
  void set_value_at(int column, const var& value);
  var value_at(int column);
  int field_index(const char* name);

  // The rows of the last query as vars (made from the packed rows on first use).
  const ::database::result_set& get_result() const;

private:
  sqlite::base* connection();
  // Runs every statement of the text, the header into the result and the rows packed; false at
  // the first failure with both error texts set.
  // one_read: the text must be a single statement that does not write.
  bool run(const char* sql, const parameters& values, ::database::result_set& result, packed_rows& rows,
           bool one_read = false);
  // False, with the error texts set, unless the statement reads only and the text after it
  // (null: none) holds nothing but blanks, semicolons and comments.
  bool only_one_read(const statement& first, const char* tail);
  bool run_one(statement& st, const parameters& values, std::size_t& next_value, ::database::result_set& result,
               packed_rows& rows, bool& header_taken);
  void record_failure(const char* engine_message);

  // The query's rows: packed as they came, until a caller needs them as vars or changes one.
  std::size_t row_count() const { return m_unpacked ? m_result.rows.size() : m_rows.row_count(); }
  var cell(std::size_t row, std::size_t column) const;
  ::database::record& writable_row(std::size_t row);
  void unpack() const;

  mutable ::database::result_set m_result;
  mutable packed_rows m_rows;
  mutable bool m_unpacked = false;
  ::database::result_set m_exec_result;
  packed_rows m_exec_rows;
  // Copies the values of the row fill_fields chose into the buffers, once.
  void flush_fields() const;

  mutable bool m_fill_pending = false;
  int m_fill_row = -1;
  string m_cached_sql;
  struct sqlite3* m_cached_handle = nullptr;
  statement m_cached;
};

}  // namespace sqlite
