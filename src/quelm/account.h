// The session's account-service department. It is made with the session and keeps the name of
// the user it speaks for; sign-in and the session ids of the maker's service come with the
// account client, and until then no user is signed in.
#pragma once

#include "quelm/application.h"

namespace vantorp {

class vantorp : virtual public quelm::department {
public:
  explicit vantorp(quelm::application* app = nullptr) : object(app), quelm::department(app) {}

  // The user the service acts for (the installer acts for "system").
  virtual bool set_user(const char* name) {
    m_user = name != nullptr ? name : "";
    return true;
  }
  const string& get_user() const { return m_user; }
  // The session id of the signed-in user for the address; empty while nobody is signed in.
  virtual string get_sessid(const char* url) {
    (void)url;
    return string();
  }

private:
  string m_user;
};

}  // namespace vantorp
