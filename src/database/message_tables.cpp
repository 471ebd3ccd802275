// Message tables: creation, paging, conversation queries and inserts under the connection's lock.
#include "database/message_tables.h"

#include "database/db_server.h"
#include "database/sqlite/base.h"
#include "database/sqlite/set.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace {

// Creates the two message tables and runs their paging, conversation and insert statements through
// the record set that each table object owns. A record query checks that a database is there,
// locks the connection's mutex, runs one bound statement and copies the rows into property-set
// records before the lock is released, because the next statement on that set replaces them. An
// empty result, a failed statement and a thrown error all come back as the same false value.
// Inserts go the other way: the text of each column is taken from the record and bound by position
// inside a transaction.
var no_result() { return var(false); }

// The record of the set's current row: a property per listed column.
var current_record(sqlite::set& s, std::initializer_list<const char*> columns, bool message_as_text) {
  // Reads the row under the cursor without moving it. The caller must have run a successful query
  // and must still hold the connection's lock; the column names become the property names.
  var record;
  property_set& p = record.propset();
  for (const char* column : columns) {
    var value = s.field_value(column);
    // Only im_post asks for this: its message leaves as text whatever type the set gave the value.
    if (message_as_text && std::string_view(column) == "message") value = var(value.get_string());
    p[column] = value;
  }
  return record;
}

// Moves the set's own cursor, so it stands at the end afterwards and the row chosen before the
// call is lost.
var all_records(sqlite::set& s, std::initializer_list<const char*> columns, bool message_as_text) {
  var list;
  var_array& a = list.vara();
  for (s.first(); !s.eof(); s.next()) a.add(current_record(s, columns, message_as_text));
  return list;
}

bool make_table(db_set& table, const char* create) {
  db_server* server = table.get_server();
  sqlite::base* db = server != nullptr ? server->get_database() : nullptr;
  // The constructors ignore this answer; the query and insert methods test for the database and
  // the set again themselves.
  if (db == nullptr || table.get_set() == nullptr) return false;
  std::lock_guard lock(db->get_mutex());
  // One statement: safe whether or not the caller holds a transaction.
  return table.get_set()->exec(create);
}

// Runs one insert inside its own transaction (or the caller's); false on any failure.
bool insert_row(db_set& table, const char* sql, const sqlite::parameters& values) {
  db_server* server = table.get_server();
  sqlite::base* db = server != nullptr ? server->get_database() : nullptr;
  if (db == nullptr || table.get_set() == nullptr) return false;
  std::lock_guard lock(db->get_mutex());
  // The lock is already held here, so no other user of the mutex can slip a statement into the
  // open transaction.
  return db->run_in_transaction([&] { return table.get_set()->exec(sql, values); });
}

// The order matters: tolvi_post::insert binds its values by position from this list, so it must
// match the column list in the insert text.
constexpr std::initializer_list<const char*> tolvi_columns = {"sender", "recipient", "sent", "datetime", "index", "message"};
// Serves the queries only. It leaves out name, which the table does store, so records read from
// im_post come back without that property.
constexpr std::initializer_list<const char*> im_columns = {"sender", "recipient", "sent", "send_time", "index", "message"};

// A property the record lacks gives an empty string, so an insert binds an empty text for it
// instead of stopping.
string text_of(const var& record, const char* name) {
  var copy(record);
  const property_set& p = copy.propset();
  return p.has(name) ? const_cast<property_set&>(p)[name].get_string() : string();
}

}  // namespace

tolvi_post::tolvi_post(db_server* server) : ::object(server != nullptr ? server->get_app() : nullptr), db_set(server, "tolvi_post") {
  // The primary key lets one sender have several posts with the same datetime only when their
  // index differs; repeating all three makes the insert fail.
  make_table(*this,
             "create table if not exists tolvi_post (sender text, recipient text, sent integer, datetime text, `index` integer, "
             "message text, PRIMARY KEY (sender, datetime, `index`))");
}

int64 tolvi_post::count() {
  sqlite::base* db = m_server != nullptr ? m_server->get_database() : nullptr;
  if (db == nullptr || m_set == nullptr) return 0;
  std::lock_guard lock(db->get_mutex());
  try {
    // A failed count and an empty table both give 0.
    if (!m_set->query("select count(*) as count from tolvi_post") || m_set->num_rows() < 1) return 0;
    return m_set->field_value("count").int64();
  } catch (...) {
    return 0;
  }
}

var tolvi_post::page(int64 page_number, int64 page_size) {
  sqlite::base* db = m_server != nullptr ? m_server->get_database() : nullptr;
  if (db == nullptr || m_set == nullptr || page_number < 0 || page_size <= 0) return no_result();
  std::lock_guard lock(db->get_mutex());
  try {
    // Page numbers start at 0: page 2 with size 20 skips 40 rows and returns the 41st to the 60th
    // newest. The index orders posts that share a datetime.
    if (!m_set->query("select * from tolvi_post order by `datetime` desc, `index` desc limit ? offset ?",
                      {var(page_size), var(page_number * page_size)}) ||
        m_set->num_rows() == 0) {
      return no_result();
    }
    return all_records(*m_set, tolvi_columns, false);
  } catch (...) {
    return no_result();
  }
}

var tolvi_post::last() {
  sqlite::base* db = m_server != nullptr ? m_server->get_database() : nullptr;
  if (db == nullptr || m_set == nullptr) return no_result();
  std::lock_guard lock(db->get_mutex());
  try {
    if (!m_set->query("select * FROM tolvi_post ORDER BY `datetime` DESC, `index` DESC LIMIT 1") || m_set->num_rows() == 0) {
      return no_result();
    }
    m_set->first();
    return current_record(*m_set, tolvi_columns, false);
  } catch (...) {
    return no_result();
  }
}

bool tolvi_post::insert(const var& record) {
  sqlite::parameters values;
  for (const char* column : tolvi_columns) values.emplace_back(text_of(record, column));
  return insert_row(*this, "insert into tolvi_post (sender, recipient, sent, `datetime`, `index`, message) values (?, ?, ?, ?, ?, ?)",
                    values);
}

im_post::im_post(db_server* server) : ::object(server != nullptr ? server->get_app() : nullptr), db_set(server, "im_post") {
  make_table(*this,
             "create table if not exists im_post (sender integer, recipient integer, `name` text, sent integer, send_time text, "
             "`index` integer, message text, PRIMARY KEY (sender, send_time, `index`))");
}

var im_post::last_between(const var& user_a, const var& user_b) {
  sqlite::base* db = m_server != nullptr ? m_server->get_database() : nullptr;
  if (db == nullptr || m_set == nullptr) return no_result();
  const var a(user_a.get_string());
  const var b(user_b.get_string());
  std::lock_guard lock(db->get_mutex());
  try {
    // The pair is bound twice, once in each direction, so the order in which the caller names the
    // users does not matter.
    if (!m_set->query("select * from im_post where (sender = ? and recipient = ?) or (sender = ? and recipient = ?) "
                      "order by send_time desc, `index` desc limit 1",
                      {a, b, b, a}) ||
        m_set->num_rows() == 0) {
      return no_result();
    }
    return current_record(*m_set, im_columns, true);
  } catch (...) {
    return no_result();
  }
}

var im_post::after(const var& message) {
  sqlite::base* db = m_server != nullptr ? m_server->get_database() : nullptr;
  if (db == nullptr || m_set == nullptr) return no_result();
  const var s(text_of(message, "sender"));
  const var r(text_of(message, "recipient"));
  const var t(text_of(message, "send_time"));
  const var i(text_of(message, "index"));
  std::lock_guard lock(db->get_mutex());
  try {
    // The index breaks ties: after a message sent at 10:00 with index 1 come index 2 of 10:00 and
    // everything from 10:01 on, but not the message itself. Send times are compared as texts, so
    // they must be written in a form that sorts by time.
    if (!m_set->query("select * from im_post where ((sender = ? and recipient = ?) or (sender = ? and recipient = ?)) "
                      "and (send_time > ? or (send_time = ? and `index` > ?)) order by send_time asc, `index` asc",
                      {s, r, r, s, t, t, i}) ||
        m_set->num_rows() == 0) {
      return no_result();
    }
    return all_records(*m_set, im_columns, true);
  } catch (...) {
    return no_result();
  }
}

bool im_post::insert(const var& record) {
  sqlite::parameters values;
  // This list has its own order, with name in third place, and must match the insert text below.
  for (const char* column : {"sender", "recipient", "name", "sent", "send_time", "index", "message"}) {
    values.emplace_back(text_of(record, column));
  }
  return insert_row(*this,
                    "insert into im_post (sender, recipient, `name`, sent, send_time, `index`, message) values (?, ?, ?, ?, ?, ?, ?)",
                    values);
}
