// The account service's login page: an XML document whose root "login" carries the pre-login
// session id, the sign-in server, its RSA modulus and the other hosts it serves, with the field
// names of the web sign-in form on its first "form" child.
#pragma once

#include "containers/string_array.h"
#include "text/string.h"

namespace quelm {
class application;
}

namespace vantorp {

class login_page {
public:
  // False for an empty text, one that does not parse, a root that is not "login" and an empty
  // "sessid"; what is read stays in the members either way.
  bool read(quelm::application* app, const string& text);
  // The hosts of "some_brothers_and_sisters", split at ";", empty ones left out.
  string_array<> brother_hosts() const;

  string sessid;
  string server;
  string rsa_modulus;
  string brothers;
  bool has_form = false;
  string email_field;
  string password_field;
  string submit_field;
};

}  // namespace vantorp
