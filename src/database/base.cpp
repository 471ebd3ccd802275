// The connection base: the connection texts and the parts every back end shares.
#include "database/base.h"

#include "database/set.h"

namespace database {

base::base(quelm::application* app) : ::object(app) {}
base::~base() = default;

int base::connect_with(const char* host, const char* second, const char* database_name, const char* login,
                       const char* password) {
  const auto text = [](const char* p) { return p == nullptr ? string() : string(p); };
  m_host = text(host);
  m_second_text = text(second);
  m_database_name = text(database_name);
  m_login = text(login);
  m_password = text(password);
  return connect();
}

}  // namespace database
