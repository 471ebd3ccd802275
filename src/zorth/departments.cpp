// The second layer's idle departments.
#include "zorth/departments.h"

#include <new>

#include "multithreading/single_lock.h"
#include "object_model/exception/exception.h"
#include "visual/imaging.h"

namespace database {
client::client() = default;
client::~client() = default;
}  // namespace database

namespace simpledb {
simpledb::simpledb(quelm::application* app) : object(app), quelm::department(app) {}
simpledb::~simpledb() = default;
}  // namespace simpledb

namespace net {
email_department::email_department(quelm::application* app) : object(app), quelm::department(app) {}
email_department::~email_department() = default;
}  // namespace net

namespace visual {

visual::visual(quelm::application* app) : object(app), quelm::department(app) {
  defer_create_mutex();
  m_papi = adopt_new(new api(app));
}

visual::~visual() {
  m_papi.release();
  m_pimaging.release();
  m_cursors.clear();
}

bool visual::initialize() {
  single_lock lock(get_mutex());
  if (m_pimaging.is_null()) {
    try {
      m_pimaging = adopt_new(new ::imaging(get_app()));
    } catch (const std::bad_alloc&) {
      throw memory_exception(get_app());
    }
  }
  return true;
}

bool visual::finalize() {
  single_lock lock(get_mutex());
  m_papi.release();
  m_pimaging.release();
  m_cursors.clear();
  return true;
}

bool visual::check() {
  single_lock lock(get_mutex());
  return true;
}

}  // namespace visual

namespace userpresence {
userpresence::userpresence(quelm::application* app) : object(app), quelm::department(app) {}
userpresence::~userpresence() = default;
}  // namespace userpresence

namespace url {
department::department(quelm::application* app) : object(app), quelm::department(app) {}
department::~department() = default;
}  // namespace url

namespace file::zorth {
application::application(quelm::application* app) : object(app), ::file::application(app) {}
application::~application() = default;
}  // namespace file::zorth

namespace file::dir::zorth {
application::application(quelm::application* app) : object(app), ::file::dir::application(app) {}
application::~application() = default;
}  // namespace file::dir::zorth
