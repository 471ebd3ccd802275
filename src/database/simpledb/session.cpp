// Sessions and server objects of the simple database's text commands.
#include "database/simpledb/session.h"

#include <cstring>

#include "database/simpledb/base.h"
#include "database/simpledb/set.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace simpledb {

server::server(quelm::application* app) : ::object(app) {}
server::~server() { close(); }

bool server::open(const char* database_name) {
  close();
  if (!is_nc_name(database_name)) return false;
  m_connection = std::make_unique<base>(get_app());
  m_connection->m_database_name = database_name;
  if (m_connection->connect() != 0) {
    m_connection.reset();
    return false;
  }
  return true;
}

bool server::close() {
  if (m_connection != nullptr) m_connection->disconnect();
  m_connection.reset();
  return true;
}

bool server::query(const char* sql, var& answer) {
  if (m_connection == nullptr) return false;
  set s(m_connection.get());
  bool ok = false;
  try {
    ok = s.exec(sql);
  } catch (...) {
    ok = false;
  }
  var rows;
  var_array& list = rows.vara();
  for (const ::database::record& r : s.get_result().rows) {
    var row;
    var_array& values = row.vara();
    for (const var& v : r) values.add(v);
    list.add(row);
  }
  answer = rows;
  return ok;
}

session::session(quelm::application* app) : ::object(app) {}
session::~session() = default;

bool session::open(const char* database_name) {
  close();
  m_server = std::make_unique<server>(get_app());
  return m_server->open(database_name);
}

bool session::close() {
  m_server.reset();
  return true;
}

bool session::run_command(const char* request, var& answer) {
  const char* text = request == nullptr ? "" : request;
  if (const char* question = std::strchr(text, '?')) text = question + 1;
  property_set form;
  form.parse_url_query(text);
  // The decoded value of a form field, or false when the request lacks it.
  const auto field = [&form](const char* name, string& value) {
    const property* p = form.find(name);
    if (p == nullptr) return false;
    value = p->get_string();
    return true;
  };
  string command;
  field("command", command);
  if (command == "open") {
    string name;
    answer = field("database", name) && open(name.c_str());
  } else if (command == "close") {
    answer = close();
  } else if (command == "sql") {
    // The statement is the request's "sql" field, decoded, never the request text itself.
    string sql;
    if (m_server == nullptr || !field("sql", sql) || !m_server->query(sql.c_str(), answer)) answer = false;
  }
  // Any other command leaves the answer as it was.
  return true;
}

}  // namespace simpledb
