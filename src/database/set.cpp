// The record set's cursor, field buffers, search and editing cycle.
#include "database/set.h"

#include <cstring>

#include "database/db_errors.h"

namespace database {

namespace {

// Keeps a cursor over the rows of one select and a one-row editing cycle, both governed by the
// state. In the select state the cursor methods move between row 0 and the last row, and the find
// methods build on them. Calling insert or edit leaves that state, set_field_value then fills the
// edit buffer, and post hands the work to the derived set's statement runners. Those can fetch
// their bound values through placeholder_value, from the row as read or from the edit buffer.
// Field names are matched exactly, case included, and lookups take the first field of a name.
int find_field(const std::vector<::database::field>& fields, const char* name) {
  if (name == nullptr) return -1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (std::strcmp(fields[i].properties.name.c_str(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Comparing lengths and then bytes keeps texts with an embedded NUL apart, which a plain string
// comparison would treat as equal.
bool same_text(const var& a, const var& b) {
  const string x = a.get_string();
  const string y = b.get_string();
  return x.get_length() == y.get_length() && std::memcmp(x.c_str(), y.c_str(), static_cast<std::size_t>(x.get_length())) == 0;
}

}  // namespace

set::set(base* connection) : m_base(connection) {}
set::~set() = default;

// Reads the row as read even while editing, whereas field_value by name switches to the edit
// buffer.
var set::get_field_value(const char* name) {
  if (m_state == state_inactive) return var();
  const int i = find_field(m_fields, name);
  return i < 0 ? var() : m_fields[static_cast<std::size_t>(i)].value;
}

var set::query_value(const char* sql) {
  if (!query(sql)) {
    // A failed query gives a var of type null. After a successful one, field_value still throws if
    // the set has no fields.
    var null_value;
    null_value.set_type(var::type_null, false);
    return null_value;
  }
  return field_value(0);
}

// Resets the cursor only: the state and the field buffers stay as they were, and close_buffers is
// what clears them.
void set::close() {
  m_active = false;
  m_cursor = 0;
  m_bof = m_eof = true;
}

bool set::refresh() {
  if (m_cursor == 0 || !m_active) return open();
  // Saved first because close sets the cursor back to 0. If the cursor was on row 3 and only 2
  // rows come back, seek puts it on row 1.
  const int row = m_cursor;
  close();
  if (!open()) return false;
  return seek(row);
}

bool set::seek(int row) {
  const int n = num_rows();
  // The lower bound is applied last: with no rows the first test gives -1 and the second brings it
  // back to 0.
  if (row >= n - 1) row = n - 1;
  if (row < 0) row = 0;
  m_cursor = row;
  m_bof = m_eof = n == 0;
  return m_cursor != 0;
}

// Record numbers start at 1 and rows at 0, so record 3 is row 2.
bool set::goto_record(int number) { return m_state == state_select && seek(number - 1); }

void set::first() {
  if (m_state != state_select) return;
  m_cursor = 0;
  m_bof = m_eof = num_rows() < 1;
}

void set::next() {
  if (m_state != state_select) return;
  m_bof = false;
  if (m_cursor < num_rows() - 1) {
    m_eof = false;
    ++m_cursor;
  } else {
    // The cursor stays on the last row and only the flag changes: with 3 rows the third call
    // leaves it on row 2 with eof set. Loops must therefore test eof before they read.
    m_eof = true;
  }
  if (num_rows() < 1) m_bof = m_eof = true;
}

void set::prev() {
  if (m_state != state_select) return;
  m_eof = false;
  if (m_cursor != 0) {
    m_bof = false;
    --m_cursor;
  } else {
    m_bof = true;
  }
  if (num_rows() < 1) m_bof = m_eof = true;
}

void set::last() {
  if (m_state != state_select) return;
  const int n = num_rows();
  m_cursor = n > 0 ? n - 1 : 0;
  m_bof = m_eof = n < 1;
}

void set::insert() {
  for (int i = 0; i < num_fields(); ++i) {
    // The row as read is blanked too, so an ":OLD_" placeholder gives an empty text during an
    // insert.
    m_fields[static_cast<std::size_t>(i)].value = "";
    if (static_cast<std::size_t>(i) < m_edit_buffer.size()) m_edit_buffer[static_cast<std::size_t>(i)].value = "";
  }
  m_state = state_insert;
}

void set::edit() {
  if (m_state != state_select) return;
  // Starting from the current values means that fields the caller does not set are written back
  // unchanged.
  for (std::size_t i = 0; i < m_edit_buffer.size() && i < m_fields.size(); ++i) m_edit_buffer[i].value = m_fields[i].value;
  m_state = state_edit;
}

bool set::post() {
  if (m_state == state_insert) return make_insert();
  if (m_state == state_edit) return make_edit();
  return false;
}

bool set::delete_row() { return m_state == state_select && make_deletion(); }

void set::set_find_criteria(const find_criteria& criteria) {
  if (&criteria != &m_find_criteria) m_find_criteria = criteria;
}

bool set::find_first(const find_criteria& criteria) {
  set_find_criteria(criteria);
  return find_first();
}

bool set::current_row_matches() {
  // The conditions are joined by "and", and an entry without a partner in the other list is
  // ignored. A name the set does not have makes field_value throw.
  for (std::size_t i = 0; i < m_find_criteria.names.size() && i < m_find_criteria.values.size(); ++i) {
    if (!same_text(field_value(m_find_criteria.names[i].c_str()), m_find_criteria.values[i])) return false;
  }
  return true;
}

bool set::find_first() {
  if (m_find_criteria.names.empty()) return false;
  first();
  while (!eof()) {
    if (current_row_matches()) return true;
    next();
  }
  return false;
}

bool set::find_next() {
  if (m_find_criteria.names.empty() || eof()) return false;
  while (!eof()) {
    if (current_row_matches()) return true;
    next();
  }
  return false;
}

const char* set::field_name(int index) {
  if (index < 0 || index >= num_fields()) return nullptr;
  return m_fields[static_cast<std::size_t>(index)].properties.name.c_str();
}

int set::get_field_index(const char* name) { return find_field(m_fields, name); }

int set::field_type(int index) {
  if (index < 0 || index >= num_fields()) return 0;
  return m_fields[static_cast<std::size_t>(index)].properties.type;
}

bool set::set_field_value(const char* name, const var& value) {
  if (m_state != state_insert && m_state != state_edit) throw DbErrors("Not in Insert or Edit state");
  bool found = false;
  // No early exit: if several fields share the name, each of them gets the value.
  for (::database::field& f : m_edit_buffer) {
    if (name != nullptr && std::strcmp(f.properties.name.c_str(), name) == 0) {
      f.value = value;
      found = true;
    }
  }
  if (!found) throw DbErrors("Field not found: %s", name == nullptr ? "" : name);
  return true;
}

var set::field_value(const char* name) {
  if (m_state == state_inactive) throw DbErrors("set state is Inactive");
  const std::vector<::database::field>& fields = m_state == state_select ? m_fields : m_edit_buffer;
  const int i = find_field(fields, name);
  if (i < 0) throw DbErrors("Field not found: %s", name == nullptr ? "" : name);
  return fields[static_cast<std::size_t>(i)].value;
}

// Takes the value from the row as read in every active state, also during insert and edit.
var set::field_value(int index) {
  if (m_state == state_inactive) throw DbErrors("set state is Inactive");
  if (index < 0 || index >= num_fields()) throw DbErrors("Field not found: index = %d", index);
  return m_fields[static_cast<std::size_t>(index)].value;
}

bool set::placeholder_value(const char* placeholder, var& value) const {
  if (placeholder == nullptr) return false;
  const std::vector<::database::field>* fields = nullptr;
  if (std::strncmp(placeholder, ":OLD_", 5) == 0) fields = &m_fields;
  if (std::strncmp(placeholder, ":NEW_", 5) == 0) fields = &m_edit_buffer;
  if (fields == nullptr) return false;
  // Both prefixes are 5 characters long, so ":NEW_title" looks up "title" in the edit buffer.
  const int i = find_field(*fields, placeholder + 5);
  if (i < 0) return false;
  value = (*fields)[static_cast<std::size_t>(i)].value;
  return true;
}

bool set::open_select_text() {
  if (m_select_text.is_empty()) {
    m_state = state_inactive;
    return false;
  }
  return query(m_select_text.c_str());
}

void set::close_buffers() {
  m_fields.clear();
  m_edit_buffer.clear();
  // Named with its class to avoid the virtual call: a derived close built on this method would
  // otherwise call itself without end.
  set::close();
  m_state = state_inactive;
}

bool set::seek_selected(int row) {
  if (m_state != state_select) return false;
  const int n = num_rows();
  // With no rows, row 0 is first lowered to -1 and then raised to 0 by the next line.
  m_cursor = row > n - 1 ? n - 1 : row;
  if (m_cursor < 0) m_cursor = 0;
  m_bof = m_eof = n == 0;
  return true;
}

void set::cancel_editing(bool result_has_columns) {
  if (m_state == state_insert || m_state == state_edit) m_state = result_has_columns ? state_select : state_inactive;
}

}  // namespace database
