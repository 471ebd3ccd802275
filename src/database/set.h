// database::set: the rows of one select walked with a cursor, and a one-row editing cycle
// (insert, edit, post, cancel, delete) written back by statement lists whose ":OLD_<field>"
// and ":NEW_<field>" placeholders are bound, never pasted into the text.
#pragma once

#include <vector>

#include "database/fields.h"
#include "object_model/object.h"
#include "text/string.h"
#include "values/var.h"

namespace database {

class base;

enum e_set_state : int {
  state_select = 0,
  state_insert = 1,
  state_edit = 2,
  state_inactive = 5,
};

// Field names and the values they must hold, compared as texts.
struct find_criteria {
  std::vector<string> names;
  std::vector<var> values;
};

class set : virtual public ::object {
public:
  explicit set(base* connection);
  ~set() override;
  set(const set&) = delete;
  set& operator=(const set&) = delete;

  // The statement runners answer whether every statement of their list was stored.
  virtual bool make_insert() = 0;
  virtual bool make_edit() = 0;
  virtual bool make_deletion() = 0;
  virtual void fill_fields() = 0;
  // Never raises: an unset var when inactive or unknown.
  virtual var get_field_value(const char* name);
  virtual bool get_active() { return m_active; }
  virtual int next_id(const char* sequence_name) = 0;
  virtual int num_rows() = 0;
  virtual bool open() = 0;
  virtual bool open(const char* sql) = 0;
  virtual bool exec() = 0;
  virtual bool exec(const char* sql) = 0;
  virtual result_set* get_exec_result() = 0;
  virtual bool query(const char* sql) = 0;
  virtual var query_value(const char* sql);
  virtual void close();
  virtual bool refresh();
  virtual bool seek(int row);
  virtual bool goto_record(int number);
  virtual void first();
  virtual void next();
  virtual void prev();
  virtual void last();
  virtual bool eof() { return m_eof; }
  virtual bool bof() { return m_bof; }
  virtual void insert();
  virtual void append() { insert(); }
  virtual void edit();
  // Answers whether the row was stored (false outside the insert and edit states).
  virtual bool post();
  virtual bool delete_row();
  virtual void cancel() {}
  virtual void set_find_criteria(const find_criteria& criteria);
  virtual bool find_first(const find_criteria& criteria);
  virtual bool find_first();
  virtual bool find_next();
  virtual int num_fields() { return static_cast<int>(m_fields.size()); }
  virtual int field_count() { return num_fields(); }
  virtual const char* field_name(int index);
  virtual int get_field_index(const char* name);
  virtual int field_type(int index);
  virtual bool set_field_value(const char* name, const var& value);
  virtual bool set_value(const char* name, const var& value) { return set_field_value(name, value); }
  virtual var field_value(const char* name);
  virtual var field_value(int index);

  var field(const char* name) { return field_value(name); }
  void set_select_sql(const char* sql) { m_select_text = sql == nullptr ? string() : string(sql); }
  void add_insert_sql(const char* sql) { m_insert_statements.emplace_back(sql); }
  void add_update_sql(const char* sql) { m_update_statements.emplace_back(sql); }
  void add_delete_sql(const char* sql) { m_delete_statements.emplace_back(sql); }
  void clear_insert_sql() { m_insert_statements.clear(); }
  void clear_update_sql() { m_update_statements.clear(); }
  void clear_delete_sql() { m_delete_statements.clear(); }

  // The value a placeholder stands for: ":OLD_<name>" the row as read, ":NEW_<name>" the row to
  // be written. False for any other name, or a field the set does not have.
  bool placeholder_value(const char* placeholder, var& value) const;

  int get_state() const { return m_state; }
  int get_cursor() const { return m_cursor; }
  const string& get_engine_error() const { return m_engine_error; }
  const string& get_connection_error() const { return m_connection_error; }

  base* m_base;
  int m_state = state_inactive;
  std::vector<::database::field> m_fields;
  std::vector<::database::field> m_edit_buffer;
  bool m_active = false;
  int m_cursor = 0;
  string m_exec_text;
  string m_engine_error;
  string m_connection_error;
  find_criteria m_find_criteria;
  bool m_bof = true;
  bool m_eof = true;
  bool m_autocommit = true;
  string m_select_text;
  std::vector<string> m_update_statements;
  std::vector<string> m_insert_statements;
  std::vector<string> m_delete_statements;

protected:
  // What both derived sets do alike: open runs the select text through query (no text leaves
  // the set inactive); close empties both buffers and leaves the set inactive; cancel leaves
  // insert or edit for select when the result has columns, else for inactive.
  bool open_select_text();
  void close_buffers();
  void cancel_editing(bool result_has_columns);
  // The derived sets' seek: only in the select state, clamped to the rows, true there.
  bool seek_selected(int row);

private:
  bool current_row_matches();
};

}  // namespace database
