// Requests over a connection the caller keeps between calls.
#include <string>

#include "filesystem/file_system.h"
#include "multithreading/thread.h"
#include "net/address.h"
#include "net/http/cookies.h"
#include "net/http/http_system.h"
#include "net/http/http_upload_sockets.h"
#include "net/http/url.h"
#include "net/http/url_domain.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_handler.h"
#include "net/tls/tls_state.h"
#include "net/http/http_options.h"
#include "net/http/http_request_steps.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/live_signal.h"
#include "quelm/session.h"
#include "text/parse/number_text.h"

namespace http {

using namespace options;

namespace {

// A session request waits in rounds this long.
constexpr long session_round_seconds = 240;

// The host with its port when the URL names one: a session is one server, port included.
string host_and_port(const string& address) {
  const url_target target = split_target(address);
  const string shown = bracketed_host(target.host);
  if (target.written_port >= 0) return shown + ":" + str::from(target.written_port);
  return shown;
}

// The session's server is the URL's: scheme (TLS or not), host and port.
bool same_server(sockets::http_session& s, const string& address) {
  const string scheme = url::get_protocol(address.c_str());
  const bool tls = scheme.compare_ci("https") == 0;
  return tls == s.target_uses_tls() && s.target_host.compare_ci(url_host(address)) == 0 &&
         static_cast<int>(s.target_port) == url_port(address);
}

void drop_session(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder) {
  if (holder.is_null()) return;
  holder->SetCloseAndDelete(true);
  if (handler.owns(smart_pointer<sockets::base_socket>(holder.get()))) handler.remove(holder.get());
  holder.release();
}

}  // namespace

bool system::open(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder,
                  const string& host, const string& protocol, property_set& set, ::vantorp::user* user) {
  quelm::application* app = object_option<quelm::application>(set, "app");
  const string address = normalise_url_path(protocol + "://" + host + "/");
  smart_pointer<sockets::http_session> made(adopt_new(new sockets::http_session(handler, protocol, host)));
  holder = made;
  // The connection outlives each response: that is what a session is for.
  made->no_close = true;
  made->set_idle_timeout(static_cast<int>(session_round_seconds));
  // Only the name: the chain, its dates and its trust are still checked.
  if (truth(set, "disable_common_name_cert_check")) made->tls().check_certificate_name = false;
  property_set query;
  query.parse_url_query(url::get_object_query(address.c_str()).c_str());
  if (!truth(set, "disable_zelq_sessid") && !present(query, "authnone")) {
    ::vantorp::vantorp* own = account_of(get_app());
    if (truth(set, "optional_zelq_sessid") && app != nullptr && own != nullptr) {
      const string server = own->get_login_server(address.c_str(), 8);
      ::vantorp::vantorp* caller = account_of(app);
      if (is_own_server(server) && caller != nullptr) user = caller->get_user(true, address.c_str());
    }
    if (user != nullptr) {
      const string sessid = user->get_sessid(address.c_str(), truth(set, "interactive_user"));
      if (sessid.has_char() && !truth(set, "optional_zelq_login") && own != nullptr) {
        const string server = own->get_login_server(("http://" + url_host(address)).c_str(), 8);
        const string resolved = server.has_char() ? ::net::address(server, 0).get_string() : string();
        if (resolved.has_char()) made->connect_address = resolved;
      }
    }
  }
  return made->open(!truth(set, "no_proxy_config"));
}

bool system::session_request(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder,
                             const string& address, property_set& set) {
  smart_pointer<sockets::http_session> last;
  int status = 0;
  for (int attempt = 1;; ++attempt) {
    // 2. Reuse what is held while it still talks to the URL's server.
    bool need_open = holder.is_null();
    try {
      if (!need_open && (!same_server(*holder, address) || holder->GetSocket() == winsock::INVALID_SOCKET ||
                         holder->CloseAndDelete())) {
        drop_session(handler, holder);
        need_open = true;
      }
    } catch (...) {
      need_open = true;
    }
    // 3. Open.
    if (need_open) {
      try {
        if (!open(handler, holder, host_and_port(address), url::get_protocol(address.c_str()), set,
                  object_option<::vantorp::user>(set, "user")))
          return false;
      } catch (...) {
        return false;
      }
    }
    sockets::http_session& s = *holder;
    last = holder;
    try {
      // 4 and 5. The request target, with the session id where asked.
      string working = normalise_url_path(s.protocol_name + "://" + host_and_port(address) + url::get_object(address.c_str()));
      property_set query;
      query.parse_url_query(url::get_object_query(working.c_str()).c_str());
      if (!truth(set, "disable_zelq_sessid") && query.find("authnone") == nullptr)
        steps::add_session_id(*this, set, working, s.get_app());
      const string target = url::get_object(working.c_str());

      // 7. Nothing of the previous request is sent again.
      http::request& outgoing = s.http_socket::request;
      outgoing.headers.remove_all();
      s.response.headers.remove_all();
      outgoing.attributes.remove_all();
      s.response.attributes.remove_all();
      s.response.cookies.remove_all();
      s.body.truncate();

      // 8. The options.
      if (property_set* headers = set_option(set, "headers")) outgoing.headers = *headers;
      if (truth(set, "minimal_headers")) outgoing.attributes["minimal_headers"] = true;
      if (auto* f = object_option<::file::file>(set, "file")) s.set_output_file(f);
      if (property* p = set.find("int_scalar_source_listener"); p != nullptr && !p->is_new())
        s.extra_listener = dynamic_cast<scalar_listener*>(p->get_object());
      else s.extra_listener = nullptr;
      steps::set_cookie_header(set, outgoing, working, nullptr, own_cookie_domain());
      // Each request is bounded as a one-shot request is: its whole time ("max_time", as the
      // session reads no "timeout") and its body.
      s.set_time_limit(request_time_limit_ms(set, false));
      s.set_body_limit(body_limit_option(set));

      // 9. The host of this URL.
      s.target_host = url_host(address);
      outgoing.headers["host"] = bracketed_host(s.target_host);

      // 10. The method.
      const steps::method_choice choice = steps::choose_method(set);
      int method = choice.method == 2 || choice.method == 3 ? choice.method : 1;
      if (method == 3) {
        s.set_file(choice.put_file);
      } else if (method == 2) {
        s.fields = choice.post != nullptr ? *choice.post : property_set();
        if (auto* parts = object_option<sockets::multipart>(set, "multipart")) s.parts = parts;
      }
      s.request(method, target);

      // 11. Queue.
      if (!handler.owns(smart_pointer<sockets::base_socket>(&s))) handler.add(&s);
      quelm::live_signal live;
      if (quelm::application* session_app = s.get_app()) {
        live.add(session_app);
        live.add(session_app->get_session());
        live.add(session_app->get_system());
      }

      // 12. Wait for the answer.
      const smart_pointer<sockets::base_socket> watched(&s);
      while (handler.get_count() > 0 && handler.owns(watched) && !s.idle) {
        if (!thread_get_run()) break;
        handler.select(session_round_seconds, 0);
        ping_watched(live);
        if (s.time_limit_passed()) s.time_out();
        const int state = s.GetCompletionState();
        if (state == 1 || state == 2) break;
      }
      ping_watched(live);
      set_dw(sockets::clock().milliseconds());

      // 13. What came back.
      set["get_headers"] = s.response.headers;
      set["get_attrs"] = s.response.attributes;
      set["cookie"] = s.response.cookies.get_cookie_header();
      const int code = s.status_code();
      const int state = s.GetCompletionState();

      // 14. Success is any 2xx; only a connection that gave no answer, and a server error to a
      // request that may be repeated, are tried again. A refusal, a time-out, a TLS handshake
      // that failed (a certificate refused) and a body past its bound say the same again.
      const bool no_answer = !s.answered() || state == 1 || state == 2;
      const bool repeatable = method != 2;
      const bool final_failure = state == 2 || s.connection_refused() || s.tls_failed || s.body_over_limit();
      const bool retry = attempt < m_session_attempts &&
                         ((no_answer && !final_failure) || (code >= 500 && code <= 599 && repeatable && !s.body_failed()));
      if (retry) {
        drop_session(handler, holder);
        continue;
      }
      if (no_answer || s.CloseAndDelete() || !s.is_complete() || !s.response_keeps_connection()) {
        // The connection is of no more use: the next request opens a new one.
        drop_session(handler, holder);
      }

      // 15. The status.
      if (const int ended = steps::transfer_status(s); ended != 0) status = ended;
      else if (code >= 200 && code <= 299) status = 1;
      else if (code >= 300 && code <= 399) {
        // Not followed: the caller gets the location to decide.
        const property* location = s.response.headers.find("location");
        const bool asked = present(set, "redirect_location");
        set["redirect_location"] = location != nullptr ? location->get_string() : string();
        status = asked ? 1 : 4;
      } else {
        status = 4;
      }
      set["get_status"] = static_cast<::int64>(status);

      // 16. The body.
      if (status == 1 || status == 4) store_body(set, last->body_bytes(), last->body_size());
      return true;
    } catch (...) {
      drop_session(handler, holder);
      if (attempt > m_session_attempts) return false;
    }
  }
}

bool system::download(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder,
                      const string& address, const var& target, property_set& set) {
  return download_to(target, set, [&](::file::file* into) {
    set["file"] = var(static_cast<::object*>(into));
    const bool ran = session_request(handler, holder, address, set);
    set["file"] = var(static_cast<::object*>(nullptr));
    if (holder.is_set()) holder->set_output_file(nullptr);
    const property* p = set.find("get_status");
    return ran && p != nullptr && p->get_value().int64() == 1;
  });
}

}  // namespace http
