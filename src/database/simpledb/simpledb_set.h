// simpledb_set: a data client of a database server bound to one table of the server's
// application database: it holds a table-bound set over that table (the same kind the settings
// stores use) for as long as it lives.
#pragma once

#include "containers/smart_pointer.h"
#include "database/client.h"
#include "text/string.h"

class db_server;
class db_set;

class simpledb_set : public ::database::client {
public:
  // Registers with the server; a server that is no application database server gives a set
  // with no table behind it.
  simpledb_set(::database::server* server, const char* table_name);
  ~simpledb_set() override;

  db_server* get_db_server() const { return m_db_server; }
  // The set over the table; null without an application database server.
  db_set* get_table_set() const { return m_table_set.get(); }
  const string& get_table_name() const { return m_table_name; }

private:
  db_server* m_db_server = nullptr;
  smart_pointer<db_set> m_table_set;
  string m_table_name;
};
