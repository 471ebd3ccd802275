// db_server: the application database server. Started locally it opens
// <data>/zelq/<app id>/system.sqlite, session.sqlite or app.sqlite, makes sure of the two
// settings tables and creates the integer and text settings sets; started on a remote
// connection it opens no file. Clients' values are stored as text settings by key.
#pragma once

#include <memory>

#include "database/client.h"
#include "database/sqlite/base.h"
#include "filesystem/path.h"

namespace database {
class account_link;
class remote_database;
}  // namespace database
class db_long_set;
class db_str_set;

class db_server : public ::database::server {
public:
  explicit db_server(quelm::application* app = nullptr);
  ~db_server() override;

  // The client's data key for the id, or the id's text without a client.
  virtual string key_of(::database::client* c, const ::database::id& key);
  virtual bool initialize_remote(::database::remote_database* connection, const char* user);
  // False when the database cannot be opened or its tables made.
  virtual bool initialize();
  virtual bool finalize();

  bool data_server_load(::database::client* c, const ::database::id& key, ::file::ostream& stream,
                        ::database::update_hint* hint) override;
  bool data_server_save(::database::client* c, const ::database::id& key, ::file::istream& stream,
                        ::database::update_hint* hint) override;
  using ::database::server::data_server_load;
  using ::database::server::data_server_save;
  // Tells every registered client but the one that pulsed (data_pulse_change) of the change.
  bool on_after_data_change(::database::client* c, const ::database::id& key, ::database::update_hint* hint) override;

  // The database file this server opens for its application: the application-data folder of
  // the XDG base directories, "zelq", the application id, the file for the application's kind.
  file::path database_path();
  // The application ids that keep user settings in their own database.
  static bool is_server_application(const char* app_id);

  sqlite::base* get_database() const { return m_database.get(); }
  // The integer and text settings sets, which exist from initialize() (or initialize_remote())
  // until finalize(). Asked for outside that time, they throw a simple_exception that says so
  // ("db_server: initialize() has not been called") instead of answering null.
  db_long_set* get_long_set() const;
  db_str_set* get_str_set() const;
  ::database::remote_database* get_remote_database() const { return m_remote_database; }
  const string& get_user() const { return m_user; }
  bool is_initialized() const { return m_initialized; }

  // Where account-service reads and sends go; null leaves them failing and the sends queued.
  // Without one set, initialize gives the server its own link over the HTTP client.
  void set_account_link(::database::account_link* link) { m_account_link = link; }
  ::database::account_link* get_account_link() const { return m_account_link; }

  // Tests and tools name the folder and file themselves.
  void set_database_path(const file::path& path) { m_database_path = path; }

private:
  std::unique_ptr<sqlite::base> m_database;
  std::unique_ptr<db_long_set> m_long_set;
  std::unique_ptr<db_str_set> m_str_set;
  bool m_initialized = false;
  ::database::remote_database* m_remote_database = nullptr;
  string m_user;
  ::database::account_link* m_account_link = nullptr;
  std::unique_ptr<::database::account_link> m_own_account_link;
  file::path m_database_path;
};
