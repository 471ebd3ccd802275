// simpledb::set: the record set of the simple database. Its execute operation parses and runs
// two statement forms itself: "select <columns|*> from <table>" (every row of one table) and
// "insert into <table> values ('a', 'b', ...)" (one row appended). Keywords are matched in any
// case; names keep theirs; values are stored exactly as written ('' stands for a quote).
#pragma once

#include "database/fields.h"
#include "database/set.h"

namespace simpledb {

class base;

class set : public ::database::set {
public:
  explicit set(::database::base* connection);
  ~set() override;

  bool make_insert() override {
    last();
    return false;
  }
  bool make_edit() override { return false; }
  bool make_deletion() override { return false; }
  void fill_fields() override {}
  int next_id(const char*) override { return -1; }
  int num_rows() override { return static_cast<int>(m_result.rows.size()); }
  bool open() override;
  bool open(const char* sql) override;
  bool exec() override { return exec(m_exec_text.c_str()); }
  // Parse errors of the select form and of the keyword raise parsing errors.
  bool exec(const char* sql) override;
  ::database::result_set* get_exec_result() override { return &m_exec_result; }
  bool query(const char* sql) override;
  void close() override;
  void cancel() override;
  // Moves only in the select state, which exec never enters: false in every other.
  bool seek(int row) override { return seek_selected(row); }

  bool parse_select(const char*& cursor);
  bool parse_insert(const char*& cursor);
  string read_keyword(const char*& cursor);
  string read_name(const char*& cursor);
  string read_table_name(const char*& cursor) { return read_name(cursor); }
  string read_condition(const char*&) { return string(); }
  // A single-quoted literal; '' inside stands for one quote. False when unterminated.
  bool read_value(const char*& cursor, string& value);

  const ::database::result_set& get_result() const { return m_result; }

private:
  ::database::result_set m_result;
  ::database::result_set m_exec_result;
};

}  // namespace simpledb
