// The text command interface of the simple database: a session runs "command=open&database=D",
// "command=sql&sql=<statement>" and "command=close" against a server object that holds one
// connection; simpledb::result is the stub result of the service.
#pragma once

#include <memory>

#include "object_model/object.h"
#include "text/string.h"
#include "values/var.h"

namespace simpledb {

class base;

class server : virtual public ::object {
public:
  explicit server(quelm::application* app = nullptr);
  ~server() override;

  // Connects to the database of that name (a plain name only).
  virtual bool open(const char* database_name);
  virtual bool close();
  // Runs one statement; the answer is the list of result rows, each a list of values.
  virtual bool query(const char* sql, var& answer);

  base* get_connection() const { return m_connection.get(); }

private:
  std::unique_ptr<base> m_connection;
};

class session : virtual public ::object {
public:
  explicit session(quelm::application* app = nullptr);
  ~session() override;

  virtual bool open(const char* database_name);
  virtual bool close();
  // The request text is form-encoded; the answer of open and close is a boolean.
  virtual bool run_command(const char* request, var& answer);

  server* get_server() const { return m_server.get(); }

private:
  std::unique_ptr<server> m_server;
};

class result : virtual public ::object {
public:
  explicit result(int32 value) : m_value(value) {}
  virtual int64 get_count() { return -1; }
  virtual int32 get_status() { return -1; }
  virtual bool ok() { return true; }

  int32 m_value;
  int32 m_second = -1;
};

}  // namespace simpledb
