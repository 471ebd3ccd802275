// simpledb::simpledb: the database department of every second-layer application. Its start
// ("data central") applies the command line's locale and schema and starts the application's
// database server; the locale, schema and keyboard layout the user picks persist there.
#pragma once

#include <memory>

#include "database/client.h"
#include "quelm/application.h"

class db_server;

namespace action {
class context;
}

namespace simpledb {

class simpledb : virtual public quelm::department, virtual public ::database::client {
public:
  explicit simpledb(quelm::application* app = nullptr);
  ~simpledb() override;

  virtual db_server* get_db_server() { return m_data_server_owned.get(); }
  virtual void on_set_locale(const char* locale, const ::action::context& context);
  virtual void on_set_schema(const char* schema, const ::action::context& context);
  virtual bool initialize_simpledb();
  virtual bool finalize_simpledb();
  virtual void on_set_keyboard_layout(const char* layout, const ::action::context& context);

  // The department's steps: the first passes; the main one is data central.
  bool initialize1() override { return true; }
  bool initialize() override { return initialize_data_central(); }
  bool finalize() override;

  virtual bool initialize_data_central();
  ::database::server* get_data_server();

  // The source value of a change the user made, whose result is kept.
  static constexpr int64 source_user = static_cast<int64>(static_cast<int32>(0x80000000u));

private:
  void persist(const char* key, const char* text, const ::action::context& context);

  bool m_initialized = false;
  std::unique_ptr<db_server> m_data_server_owned;
};

}  // namespace simpledb
