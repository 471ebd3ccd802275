// The sign-in answer reader.
#include "account/sign_in_answer.h"

#include "xml/document.h"
#include "xml/node.h"

namespace vantorp {

int sign_in_answer::read(quelm::application* app, const string& text, long long status) {
  *this = sign_in_answer();
  xml::node* root = nullptr;
  xml::document document(app);
  if (text.has_char() && document.load(text)) root = document.get_root();
  string name;
  if (root != nullptr) root->get_name(name);
  if (name != "response") return status == 2 ? sign_in_no_answer : sign_in_other;
  is_response = true;
  root->get_attribute("id", id);
  root->get_attribute("detail", detail);
  root->get_attribute("sessid", sessid);
  root->get_attribute("secureuserid", secure_user_id);
  root->get_attribute("stats", stats);
  root->get_attribute("passhash", passhash);
  if (id == "auth") return sign_in_ok;
  if (id == "registration_deferred") return sign_in_registration_deferred;
  if (id == "not_auth") {
    if (detail == "please_finish_registration") return sign_in_finish_registration;
    if (detail == "wrong_password_or_login") return sign_in_wrong_password_or_login;
    if (detail == "no_login") return sign_in_no_login;
    if (detail == "no_password") return sign_in_no_password;
  }
  return sign_in_other;
}

}  // namespace vantorp
