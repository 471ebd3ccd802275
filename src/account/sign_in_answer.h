// The account service's answer to a sign-in: an XML document whose root "response" says in "id"
// whether the login and password were taken ("auth") and, when not, why ("detail"), with the new
// session id, the secure user id, statistics and the password hash to send next time.
#pragma once

#include "text/string.h"

namespace quelm {
class application;
}

namespace vantorp {

// The result codes of a sign-in, as the sign-in callback receives them.
enum sign_in_code : int {
  sign_in_ok = 0,
  sign_in_registration_deferred = 1,
  sign_in_finish_registration = 2,
  sign_in_no_login = 3,
  sign_in_no_password = 4,
  sign_in_wrong_password_or_login = 5,
  sign_in_no_answer = 6,
  sign_in_other = 7,
};

class sign_in_answer {
public:
  // The code of the answer text given the request's status (the HTTP client's "get_status").
  int read(quelm::application* app, const string& text, long long status);

  // Whether the text was a "response" document at all; a sign-in without one had no answer
  // from the service (nothing reached it, or something else answered).
  bool is_response = false;
  string id;
  string detail;
  string sessid;
  string secure_user_id;
  string stats;
  string passhash;
};

}  // namespace vantorp
