// The second layer's departments whose services come with later parts of the framework: each
// is built, attached and torn down with its application and stays idle until its service is
// there. The database client is the base through which an application reaches the simple
// database.
#pragma once

#include <map>

#include "quelm/application.h"
#include "filesystem/file_application.h"
#include "visual/icon.h"
#include "zorth/install.h"

namespace database {

// The part of an application that talks to a database server; unbound until a server is given.
class client : virtual public ::object {
public:
  client();
  ~client() override;

  string m_database_id;
  ::object* m_pserver = nullptr;
};

}  // namespace database

namespace simpledb {

class simpledb : virtual public quelm::department {
public:
  explicit simpledb(quelm::application* app = nullptr);
  ~simpledb() override;
};

}  // namespace simpledb

namespace net {

class email_department : virtual public quelm::department {
public:
  explicit email_department(quelm::application* app = nullptr);
  ~email_department() override;
};

}  // namespace net

class imaging;

namespace visual {

// The visual layer's data-less service object.
class api : virtual public ::object {
public:
  explicit api(quelm::application* app = nullptr) : object(app) {}
};

// The visual layer's department: the imaging service the visual layer's loads go through, the
// api object and the cursor set. The imaging service is made by initialize and given back by
// finalize; the department's mutex exists from the start.
class visual : virtual public quelm::department {
public:
  explicit visual(quelm::application* app = nullptr);
  ~visual() override;

  virtual api* get_api() { return m_papi.get(); }
  // Null before initialize and after finalize.
  virtual ::imaging* get_imaging() { return m_pimaging.get(); }
  // Makes the imaging service when there is none; memory_exception when it cannot be made.
  bool initialize() override;
  // Gives back the api, the imaging service and every cursor. Never fails.
  bool finalize() override;
  // Takes and gives back the department's mutex.
  bool check() override;

  smart_pointer<::imaging> m_pimaging;
  // The cursors by cursor id; the department owns them.
  std::map<int32, smart_pointer<::object>> m_cursors;
  smart_pointer<api> m_papi;
};

}  // namespace visual

namespace userpresence {

// The user-presence pulse of the session; it reports nothing while no user is signed in.
class userpresence : virtual public quelm::department {
public:
  explicit userpresence(quelm::application* app = nullptr);
  ~userpresence() override;

  // The session's notification that the user is active.
  virtual void on_user_activity() { ++m_activity_count; }
  int64 m_activity_count = 0;
};

}  // namespace userpresence

namespace url {

class department : virtual public quelm::department {
public:
  explicit department(quelm::application* app = nullptr);
  ~department() override;
};

}  // namespace url

namespace file::zorth {

class application : virtual public ::file::application {
public:
  explicit application(quelm::application* app = nullptr);
  ~application() override;
};

}  // namespace file::zorth

namespace file::dir::zorth {

class application : virtual public ::file::dir::application {
public:
  explicit application(quelm::application* app = nullptr);
  ~application() override;
};

}  // namespace file::dir::zorth
