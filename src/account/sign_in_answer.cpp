// The sign-in answer reader.
#include "account/sign_in_answer.h"

#include "containers/smart_pointer.h"
#include "xml/document.h"
#include "xml/node.h"

namespace vantorp {

// The document sets only the fields; the code is chosen afterwards from is_response, id and
// detail, so a parse failure and a throw share one path.
int sign_in_answer::read(quelm::application* app, const string& text, long long status) {
  *this = sign_in_answer();
  try {
    smart_pointer<xml::document> document(adopt_new(new xml::document(app)));
    xml::node* root = text.has_char() && document->load(text) ? document->get_root() : nullptr;
    string name;
    if (root != nullptr) root->get_name(name);
    if (name == "response") {
      is_response = true;
      root->get_attribute("id", id);
      root->get_attribute("detail", detail);
      root->get_attribute("sessid", sessid);
      root->get_attribute("secureuserid", secure_user_id);
      root->get_attribute("stats", stats);
      root->get_attribute("passhash", passhash);
    }
  } catch (...) {
    // A text the reader gives up on is no sign-in answer.
    *this = sign_in_answer();
  }
  // The status counts only when there was no "response": then 2 gives sign_in_no_answer and
  // another value sign_in_other.
  if (!is_response) return status == 2 ? sign_in_no_answer : sign_in_other;
  if (id == "auth") return sign_in_ok;
  if (id == "registration_deferred") return sign_in_registration_deferred;
  // With detail "no_login" the result is 3; a detail not listed here falls through to
  // sign_in_other, 7, as does an unknown id.
  if (id == "not_auth") {
    if (detail == "please_finish_registration") return sign_in_finish_registration;
    if (detail == "wrong_password_or_login") return sign_in_wrong_password_or_login;
    if (detail == "no_login") return sign_in_no_login;
    if (detail == "no_password") return sign_in_no_password;
  }
  return sign_in_other;
}

}  // namespace vantorp
