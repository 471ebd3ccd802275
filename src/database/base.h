// database::base: the abstract connection to one database (connection texts, error text,
// active flag, transactions, sequences, key-value tables). Record sets come from create_set.
#pragma once

#include <memory>
#include <mutex>

#include "object_model/object.h"
#include "text/string.h"

namespace database {

class set;

class base : virtual public ::object {
public:
  explicit base(quelm::application* app = nullptr);
  ~base() override;
  base(const base&) = delete;
  base& operator=(const base&) = delete;

  virtual std::unique_ptr<set> create_set() = 0;
  virtual bool is_active() { return m_active; }
  virtual int init() { return 0; }
  virtual int status() { return 0; }
  // Records the code and puts its text into the error text; answers the code.
  virtual int set_error(int code) = 0;
  virtual const char* get_error_text() { return m_error_text.c_str(); }
  virtual int connect() { return 0; }
  // Null texts store empty ones.
  virtual int connect_with(const char* host, const char* second, const char* database_name, const char* login,
                           const char* password);
  virtual void disconnect() { m_active = false; }
  virtual int reset() { return 0; }
  virtual int create() { return 0; }
  virtual int drop() { return 0; }
  virtual int next_id(const char* sequence_name) = 0;
  // Each answers whether the engine did it.
  virtual bool begin_transaction() { return true; }
  virtual bool commit_transaction() { return true; }
  virtual bool rollback_transaction() { return true; }
  virtual bool in_transaction() { return false; }
  virtual bool ensure_integer_table(const char*) { return true; }
  virtual bool ensure_string_table(const char*) { return true; }

  // Serialises record-set queries and the settings work of one connection.
  std::recursive_mutex& get_mutex() { return m_mutex; }

  bool m_active = false;
  string m_error_text;
  string m_host;
  string m_second_text;
  string m_database_name;
  string m_login;
  string m_password;
  string m_sequence_table{"db_sequence"};

private:
  std::recursive_mutex m_mutex;
};

}  // namespace database
