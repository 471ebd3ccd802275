// Sessions and server objects of the simple database's text commands.
#include "database/simpledb/session.h"

#include <cstring>

#include "database/simpledb/base.h"
#include "database/simpledb/set.h"
#include "text/escape.h"
#include "values/var_array.h"

namespace simpledb {

namespace {

// The decoded value of the form field, or false when the request lacks it.
bool form_value(const char* request, const char* name, string& value) {
  const std::size_t name_length = std::strlen(name);
  for (const char* p = request; p != nullptr && *p != '\0';) {
    const char* end = std::strchr(p, '&');
    const char* stop = end != nullptr ? end : p + std::strlen(p);
    if (static_cast<std::size_t>(stop - p) > name_length && std::strncmp(p, name, name_length) == 0 && p[name_length] == '=') {
      const char* start = p + name_length + 1;
      value = url_decode(start, static_cast<strsize>(stop - start), url_nul::drop);
      return true;
    }
    p = end != nullptr ? end + 1 : nullptr;
  }
  return false;
}

}  // namespace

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
  string command;
  form_value(request == nullptr ? "" : request, "command", command);
  if (command == "open") {
    string name;
    answer = form_value(request, "database", name) && open(name.c_str());
  } else if (command == "close") {
    answer = close();
  } else if (command == "sql") {
    // The statement is the request's "sql" field, decoded, never the request text itself.
    string sql;
    if (m_server == nullptr || !form_value(request, "sql", sql) || !m_server->query(sql.c_str(), answer)) answer = false;
  } else {
    answer = false;
  }
  return true;
}

}  // namespace simpledb
