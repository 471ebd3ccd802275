// user::interactive: the entry that asks the user for credentials or looks up stored ones.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace user {

class interactive : virtual public ::object {
public:
  interactive() = default;
  explicit interactive(quelm::application* app) : ::object(app) {}
  ~interactive() override = default;

  // With `ask` set: the handler's credential request when one is given, else this object's own
  // credential handler. Without it: the sign-in service's stored credentials of the realm the
  // title names (the protected store), true when a user name and a password are stored.
  virtual bool request_credentials(const char* title, const char* prompt, string& user_name, string& password,
                                   bool ask, interactive* handler = nullptr);
  // Asks the user; nobody to ask here: false, the answers untouched.
  virtual bool on_credentials_request(const char* title, const char* prompt, string& user_name, string& password);
};

}  // namespace user
