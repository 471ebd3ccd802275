// simpledb::simpledb: the database department of every second-layer application. Its first
// step registers the result set with the system's factory; its second ("data central") applies
// the command line's locale and schema, starts the application's database server and rebuilds
// the session's locale and schema lists; the locale, schema and keyboard layout the user picks
// persist there.
#pragma once

#include <memory>

#include "database/client.h"
#include "quelm/application.h"

class db_server;

namespace action {
class context;
}

namespace simpledb {

class simpledb : virtual public quelm::department, virtual public ::database::database {
public:
  explicit simpledb(quelm::application* app = nullptr);
  ~simpledb() override;

  virtual db_server* get_db_server() { return m_data_server_owned.get(); }
  virtual void on_set_locale(const char* locale, const ::action::context& context);
  virtual void on_set_schema(const char* schema, const ::action::context& context);
  virtual bool initialize_simpledb();
  virtual bool finalize_simpledb();
  virtual void on_set_keyboard_layout(const char* layout, const ::action::context& context);
  // The keyboard layout on_set_keyboard_layout kept; false when none is stored.
  bool kept_keyboard_layout(string& layout);
  // The keeping half of on_set_locale and on_set_schema, for the application's own setters:
  // a change the user made is stored, nothing is forwarded.
  void keep_locale(const char* locale, const ::action::context& context);
  void keep_schema(const char* schema, const ::action::context& context);

  // The department's steps: the first registers the result set (as the database interface's
  // initialize does), the second is data central, the finalisation ends the server.
  bool initialize1() override { return initialize(); }
  // Both the department's and the database interface's: only the system registers, in its own
  // factory. True.
  bool initialize() override;
  bool initialize2() override { return initialize_data_central(); }
  bool finalize() override { return on_finalize(); }

  virtual bool initialize_data_central();
  // finalize_simpledb; never raises. True.
  virtual bool on_finalize();
  ::database::server* get_data_server() override;

  // The department an application was made with (a second-layer application's member); null
  // for any other object.
  static simpledb* of(const quelm::application* owner);

  // The source value of a change the user made, whose result is kept.
  static constexpr int64 source_user = static_cast<int64>(static_cast<int32>(0x80000000u));

private:
  void persist(const char* key, const char* text, const ::action::context& context);

  bool m_initialized = false;
  std::unique_ptr<db_server> m_data_server_owned;
};

}  // namespace simpledb
