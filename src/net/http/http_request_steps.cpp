// The request steps shared by the one-shot request and the session request.
#include "net/http/http_request_steps.h"

#include "net/http/cookies.h"
#include "net/http/http_options.h"
#include "net/http/url.h"
#include "net/sockets/engine_clock.h"
#include "quelm/account.h"

namespace http::steps {

using namespace options;

string add_session_id(system& owner, property_set& set, string& working, quelm::application* app) {
  ::vantorp::vantorp* own = account_of(owner.get_app());
  // Two account services take part: the owner's application names the login server, and the
  // calling application supplies the signed-in user.
  if (truth(set, "optional_zelq_sessid") && app != nullptr && own != nullptr) {
    const string server = own->get_login_server(working.c_str(), 8);
    ::vantorp::vantorp* caller = account_of(app);
    // The user is stored in the caller's option set, replacing any "user" there, so the lookup
    // below and a later set_cookie_header on the same set both find it.
    if (owner.is_own_server(server) && caller != nullptr)
      set["user"] = var(static_cast<::object*>(caller->get_user(true, working.c_str())));
  }
  string sessid;
  if (auto* u = object_option<::vantorp::user>(set, "user")) sessid = u->get_sessid(working.c_str(), truth(set, "interactive_user"));
  // With "optional_zelq_login" true an id is neither added nor returned, and the test below fails
  // too, so the URL stays as it came.
  if (sessid.has_char() && !truth(set, "optional_zelq_login")) {
    working = url::set_param(working.c_str(), "sessid", var(sessid));
    return sessid;
  }
  // An absent key is not the same as false: without it the URL gets no "authnone".
  if (present(set, "optional_zelq_login") && !truth(set, "optional_zelq_login")) {
    property_set query;
    query.parse_url_query(url::get_object_query(working.c_str()).c_str());
    // An "authnone" already in the query keeps the value it has.
    if (query.find("authnone") == nullptr) working = url::set_param(working.c_str(), "authnone", var(1));
  }
  return string();
}

method_choice choose_method(property_set& set) {
  method_choice out;
  out.put_file = object_option<::file::file>(set, "put");
  out.post = set_option(set, "post");
  const property* method_option = set.find("http_method");
  const string text = method_option != nullptr && !method_option->is_new() ? method_option->get_string() : string();
  // The order decides conflicts: a file in "put" wins over "post", and non-empty "post" fields win
  // over "http_method", so "DELETE" with fields goes out as 2. An empty "post" set stays in the
  // result but does not make the request a POST.
  if (out.put_file != nullptr || text.compare_ci("PUT") == 0) out.method = 3;
  else if (out.post != nullptr && out.post->get_count() > 0) out.method = 2;
  else out.method = sockets::method_number(text.has_char() ? text.c_str() : "GET");
  return out;
}

void set_cookie_header(property_set& set, class request& outgoing, const string& working, const string* sessid,
                       const string& own_domain) {
  if (auto* list = object_option<cookies>(set, "cookies"); list != nullptr && list->get_size() > 0) {
    // Only a "sessid" already in the list is updated, none is added; the change is made in the
    // caller's own list and outlasts this request.
    if (sessid != nullptr && list->find("sessid") >= 0) list->set_cookie("sessid", var(*sessid), 0, nullptr, nullptr, false);
    outgoing.headers["cookie"] = list->get_cookie_header();
  }
  ::vantorp::user* user = object_option<::vantorp::user>(set, "user");
  if (user != nullptr && user->m_pcookies.is_set() && !truth(set, "disable_zelq_user_cookies")) {
    // Only the cookies meant for this URL leave the jar.
    outgoing.headers["cookie"] = matching_cookie_header(*user->m_pcookies, working, sockets::clock().seconds(), own_domain);
  }
  // An empty "cookie" text leaves the header built above in place.
  if (const property* p = set.find("cookie"); p != nullptr && p->get_string().has_char()) outgoing.headers["cookie"] = p->get_string();
}

int transfer_status(sockets::http_client_socket& s) {
  const int state = s.GetCompletionState();
  if (state == 1) return s.connection_refused() ? status_refused : 2;
  if (state == 2) return 3;
  // No status line: nothing was answered, whatever the connection did.
  if (!s.answered()) return status_failure;
  // Below 200, and for 204 and 304, an incomplete exchange still counts as an answer; a 200 or 404
  // cut short does not. A failed body is refused whatever the code.
  const int code = s.status_code();
  // A body cut short, undecodable or past its bound is no answer.
  if (s.body_failed() || (!s.is_complete() && code >= 200 && code != 204 && code != 304)) return status_failure;
  return 0;
}

int final_status(sockets::http_client_socket& s) {
  if (const int status = transfer_status(s); status != 0) return status;
  const int code = s.status_code();
  // So 204 gives 1, while 302 and 404 both give 4.
  return code >= 200 && code <= 299 ? 1 : 4;
}

}  // namespace http::steps
