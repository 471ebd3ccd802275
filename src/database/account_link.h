// What the settings store needs of the account service: the signed-in user, the API host and
// one HTTPS GET returning text. The HTTP client fills it; tests fill it with their own fake.
#pragma once

#include "text/string.h"

namespace database {

class account_link {
public:
  virtual ~account_link() = default;
  // The signed-in user; interactive asks the user to sign in first (never from a worker).
  virtual bool signed_in_user(string& user, bool interactive) = 0;
  // "https://<host>" or, for a test server, "http://127.0.0.1:<port>".
  virtual string api_base() = 0;
  // Lets the next request choose the host again.
  virtual void forget_api_host() {}
  // GET of the URL as the user; the answer text and the request status (0 or 1 success).
  virtual bool get(const string& url, const string& user, string& answer, int& status) = 0;
};

}  // namespace database
