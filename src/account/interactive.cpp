// user::interactive: who answers a credential request.
#include "account/interactive.h"

#include "account/department.h"

namespace user {

bool interactive::request_credentials(const char* title, const char* prompt, string& user_name, string& password,
                                      bool ask, interactive* handler) {
  if (ask) {
    // The handler gets texts of its own, so it cannot change the caller's while it asks.
    const string title_copy(title != nullptr ? title : "");
    const string prompt_copy(prompt != nullptr ? prompt : "");
    if (handler != nullptr)
      return handler->request_credentials(title_copy.c_str(), prompt_copy.c_str(), user_name, password, true);
    return on_credentials_request(title_copy.c_str(), prompt_copy.c_str(), user_name, password);
  }
  vantorp::get_cred(get_app(), title != nullptr ? title : "", user_name, password);
  return user_name.has_char() && password.has_char();
}

bool interactive::on_credentials_request(const char*, const char*, string&, string&) { return false; }

}  // namespace user
