// The sign-in of one login and password against the account service: the sign-in server found
// for the host (trying the configured candidates in turn), the POST of the credentials with the
// server's pre-login session, and the answer read into a result code for the callback. A
// successful sign-in gives the user its session, caches the answer for its credentials, records
// the last good server and runs the requests queued for the new session.
#pragma once

#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "multithreading/thread.h"
#include "values/property_set.h"

namespace vantorp {

class user;
class vantorp;

// What receives the result of a sign-in; its object properties "ruri" and "defer_registration"
// go into the sign-in request.
class login_callback : virtual public ::object {
public:
  explicit login_callback(quelm::application* app = nullptr) : ::object(app) {}
  // The result code (sign_in_code) and the answer's text; nothing here.
  virtual void on_login_result(int code, const string& answer) {
    (void)code;
    (void)answer;
  }
  // Whether the sign-in runs for a page flow; yes here.
  virtual bool is_page_flow() { return true; }
};

// A request to make in the new session once a sign-in succeeded; its answer comes back in
// m_response.
class http_execute : virtual public ::object {
public:
  explicit http_execute(quelm::application* app = nullptr) : ::object(app) {}
  string m_url;
  property_set m_post;
  property_set m_headers;
  string m_response;
};

class http_execute_array : public smart_pointer_array<http_execute> {
public:
  http_execute_array() = default;
};

class login_thread : virtual public ::thread {
public:
  explicit login_thread(quelm::application* app = nullptr);
  // The password and the passhash are wiped.
  ~login_thread() override;

  // The answer of the first candidate that gave one (the thread's host alone when it is no
  // configured candidate); empty when none did.
  virtual string login_through_candidates(int& status);
  // The answer for the thread's host: the cached one its credentials earned lately, else the
  // service's answer to the sign-in request; empty when there is no server, pre-login session or
  // modulus for it. The request's status goes to `status`.
  virtual string login_at_host(int& status);
  // The sign-in and its result to the callback; 2 without a callback, else 0. Runs on whichever
  // thread calls it.
  int32 run() override;

  smart_pointer<user> m_puser;
  string m_login_url;
  string m_host;
  string m_server;
  string m_login;
  string m_password;
  string m_passhash;
  string_array<> m_candidates;
  int32 m_listed = 0;
  http_execute_array m_follow_ups;
  login_callback* m_pcallback = nullptr;
  // The last run had no answer from the service: no server, no pre-login session, or a reply
  // that was no sign-in answer (the network or the server failed).
  bool m_without_answer = false;

private:
  vantorp* department();
  std::string credentials();
  void run_follow_ups();
};

}  // namespace vantorp
