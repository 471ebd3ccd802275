// A data client bound to one table of an application database server.
#include "database/simpledb/simpledb_set.h"

#include "database/db_server.h"
#include "database/settings_store.h"

simpledb_set::simpledb_set(::database::server* server, const char* table_name)
    : ::object(server != nullptr ? server->get_app() : nullptr),
      m_db_server(dynamic_cast<db_server*>(server)),
      m_table_name(table_name) {
  initialize_data_client(server);
  if (m_db_server != nullptr) m_table_set = adopt_new(new db_set(m_db_server, m_table_name.c_str()));
}

simpledb_set::~simpledb_set() = default;
