// The steps both request forms of the HTTP client take (the one-shot request and the kept
// session): the session id into the URL, the method, the cookie header and the status of a
// finished exchange. One place each, so the two forms cannot drift apart.
#pragma once

#include "net/http/http_system.h"

namespace http::steps {

// The user's session id for the working URL put into its query ("sessid"), as both forms do:
// the signed-in user of the application's account service when "optional_zelq_sessid" asks for
// it (and the account host's sign-in server is the maker's), else the user in "user"; without an
// id, "authnone" when "optional_zelq_login" is present and false. The id found is returned (empty
// when none, or when "optional_zelq_login" keeps it out of the URL).
string add_session_id(system& owner, property_set& set, string& working, quelm::application* app);

// The method the options ask for (1 GET, 2 POST, 3 PUT, else a method number): a file in "put" or
// "PUT" is PUT; fields in "post" are POST; else the number of "http_method" (GET by default).
struct method_choice {
  int method = 1;
  ::file::file* put_file = nullptr;
  property_set* post = nullptr;
};
method_choice choose_method(property_set& set);

// The request's "cookie" header: the "cookies" list (its "sessid" cookie set to the id first,
// when an id is given), then the user's cookies meant for the URL, then the "cookie" text; each
// later one replaces the one before.
void set_cookie_header(property_set& set, class request& outgoing, const string& working, const string* sessid,
                       const string& own_domain);

// The status of an exchange that ended: 2 or 6 for a connection that was not made (timed out,
// refused), 3 for one that timed out, the failure status for no answer or a body that is cut
// short, undecodable or over its bound; 0 for an HTTP answer, to be judged by its code.
int transfer_status(sockets::http_client_socket& s);

// The status a finished exchange reports when nothing follows it (no redirect, no retry): the
// transfer status, else 1 for 2xx and 4 for any other code.
int final_status(sockets::http_client_socket& s);

}  // namespace http::steps
