// The HTTP client system: construction, the request routine and its entry operations.
#include "net/http/http_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "multithreading/thread.h"
#include "net/address.h"
#include "net/http/cookies.h"
#include "net/http/http_session.h"
#include "net/http/http_signal.h"
#include "net/http/http_upload_sockets.h"
#include "net/http/url.h"
#include "net/http/url_domain.h"
#include "net/http/http_url_tools.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_handler.h"
#include "net/tls/tls_state.h"
#include "net/http/http_options.h"
#include "net/http/http_request_steps.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/credentials.h"
#include "quelm/live_signal.h"
#include "quelm/session.h"
#include "streams/memory_file.h"
#include "text/parse/number_text.h"
#include "text/str.h"
#include "text/unicode/base64.h"

namespace http {

using namespace options;

namespace {

// The dotted or IPv6 text of a name's address; empty when the lookup fails.
string address_text(const string& host) {
  if (host.is_empty()) return string();
  return ::net::address(host, 0).get_string();
}

// The session id and the cached ids a 401 says are stale: the user's for the hosts of both URLs
// (as written, IPv6 literals in brackets), and the account service's for their sign-in servers and
// its current one, which the user's lookup would otherwise answer with the very id just refused.
void forget_session_ids(::vantorp::vantorp* account, ::vantorp::user* user, const string& first, const string& second) {
  for (const string& host : {first, second}) {
    if (user != nullptr) user->m_sessids.erase(std::string(host.view()));
    if (account != nullptr) account->forget_sessions(host);
  }
  if (user != nullptr) user->m_sessid.clear();
}

bool named_in(const string& name, std::initializer_list<std::string_view> names) {
  for (const std::string_view n : names)
    if (str::iequals(name.view(), n)) return true;
  return false;
}

// The caller's headers as a redirect leaves them for its next hop. Another origin never gets the
// Host named for this one, nor the proxy's credentials (the next hop may take another proxy, or
// none, and then they would reach the server; a proxy that asks again gets its own stored ones).
// A server the caller did not name gets only what says what is wanted back and what the body is:
// credentials go under names no list could hold (X-Api-Key, X-Auth-Token, every vendor's own), so
// a list of what may go fails safe where a list of what may not would leak. A 303 asks for a GET
// without the body, and the body's own headers go with it.
void headers_for_next_hop(property_set& headers, bool same_origin, bool trusted, bool body_goes) {
  string_array<> dropped;
  for (auto* p = headers.get_first_assoc(); p != nullptr; p = headers.get_next(p)) {
    const string name = p->name().to_string();
    const bool of_body = named_in(name, {"content-type", "content-language", "content-encoding", "content-length"});
    bool keep = true;
    if (!same_origin && named_in(name, {"host", "proxy-authorization"})) keep = false;
    if (!trusted && !of_body &&
        !named_in(name, {"accept", "accept-charset", "accept-encoding", "accept-language", "user-agent", "cache-control",
                         "pragma", "range", "if-range", "if-match", "if-none-match", "if-modified-since",
                         "if-unmodified-since"}))
      keep = false;
    if (of_body && !body_goes) keep = false;
    if (!keep) dropped.add(name);
  }
  for (int i = 0; i < dropped.get_count(); ++i) headers.remove(dropped[i].c_str());
}

// A cookie an answer sets with an expiry already past deletes the one of its name.
bool deletes(const cookie& c, long long now) {
  if (c.expires.is_empty()) return false;
  const long long when = parse_cookie_date(c.expires.c_str());
  return when >= 0 && when <= now;
}

// The answer's cookies over the ones kept before: same names replaced, deletions kept as such.
void keep_cookies(cookies& kept, const cookies& answer) {
  for (int i = 0; i < answer.get_size(); ++i) {
    const cookie& c = *answer.get_data()[i];
    const int found = kept.find(c.name.c_str());
    if (found >= 0) kept.remove_at(found);
    kept.add(adopt_new(new cookie(c)));
  }
}

// The cookie header with the kept cookies over it.
string with_kept_cookies(const string& header, const cookies& kept, long long now) {
  cookies out;
  out.parse_cookie_header(header.c_str());
  for (int i = 0; i < kept.get_size(); ++i) {
    const cookie& c = *kept.get_data()[i];
    const int found = out.find(c.name.c_str());
    if (found >= 0) out.remove_at(found);
    if (!deletes(c, now)) out.get_or_add(c.name.c_str()).value = c.value;
  }
  return out.get_cookie_header();
}

}  // namespace

long request_round_seconds(property_set& set) {
  const property* p = set.find("timeout");
  const int ms = p != nullptr && !p->is_new() ? p->get_value().int32() : 0;
  if (ms == 0) return 23;
  if (ms < 1000) return 1;
  return ms / 1000;
}

std::int64_t request_time_limit_ms(property_set& set, bool read_timeout) {
  if (const property* p = set.find("max_time"); p != nullptr && !p->is_new() && p->get_value().int64() > 0)
    return p->get_value().int64();
  const property* p = read_timeout ? set.find("timeout") : nullptr;
  const std::int64_t ms = p != nullptr && !p->is_new() ? p->get_value().int64() : 0;
  if (ms == 0) return default_request_time_limit_ms;
  return ms < 1000 ? 1000 : ms;
}

std::uint64_t body_limit_option(property_set& set) {
  const property* p = set.find("max_body_size");
  const std::int64_t bytes = p != nullptr && !p->is_new() ? p->get_value().int64() : 0;
  return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

get_socket::get_socket(sockets::base_socket_handler& handler, const string& url)
    : ::object(handler.get_app()),
      sockets::base_socket(handler),
      sockets::socket(handler),
      sockets::stream_socket(handler),
      sockets::tcp_socket(handler),
      sockets::http_socket(handler),
      sockets::http_tunnel(handler),
      sockets::http_client_socket(handler, url),
      sockets::http_get_socket(handler, url) {}

system* system_of(quelm::application* app) {
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner == nullptr) owner = quelm::system::get_process_system();
  return owner != nullptr ? owner->http() : nullptr;
}

system::system(quelm::application* app) : ::object(app) {
  set_dw(sockets::clock().milliseconds());
  if (const string host = deployment_host("ZELQ_ACCOUNT_HOST"); host.has_char()) m_account_host = host;
  if (const string host = deployment_host("ZELQ_API_HOST"); host.has_char()) m_api_host = host;
}

string deployment_host(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == 0 || std::strlen(value) > 253) return string();
  for (const char* p = value; *p != 0; ++p) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!plain) return string();
  }
  return string(value);
}

system::~system() {
  m_checking.remove_all();
  m_pac_cache.clear();
  m_proxy_cache.clear();
}

uint32 system::get_dw() {
  const property* p = defer_create_property_set().find("dw");
  return p != nullptr ? p->get_value().uint32() : 0;
}

void system::set_dw(uint32 tick) {
  var value(static_cast<::uint32>(tick));
  defer_create_property_set()["dw"] = value;
}

namespace {

// A configured host may carry a port.
string configured_host(const string& host) { return host.has_char() ? url_host("http://" + host + "/") : string(); }

}  // namespace

bool system::is_own_host(const string& address) { return is_own_host_name(url_host(address)); }

bool system::is_own_host_name(const string& host) {
  if (host.is_empty()) return false;
  // An address has no domain to share: it is the maker's only when it is one of the hosts. Split
  // like a name, 10.1.0.1 and 192.168.0.1 would both be of the "domain" 0.1.
  const bool literal = is_address_literal(host);
  const string domain = literal ? string() : registrable_domain(host);
  if (!literal && domain.is_empty()) return false;
  for (const string* configured : {&m_account_host, &m_api_host, &m_matter_host}) {
    const string own = configured_host(*configured);
    if (own.is_empty()) continue;
    if (literal || is_address_literal(own)) {
      if (own.compare_ci(host) == 0) return true;
    } else if (registrable_domain(own) == domain) {
      return true;
    }
  }
  return false;
}

string system::own_cookie_domain() {
  const string host = configured_host(m_account_host);
  return is_address_literal(host) ? host : registrable_domain(host);
}

bool system::request(sockets::base_socket_handler& handler, smart_pointer<sockets::http_client_socket>& holder,
                     const string& address, property_set& set) {
  return request_pass(handler, holder, address, set, 0, nullptr);
}

// One pass of the request routine: the URL asked, read once, and what each step hands to the next
// over the tries of the pass (a 401 retried with another session id, a proxy's demand for
// credentials answered).
class system::pass {
public:
  pass(system& owner, sockets::base_socket_handler& handler, smart_pointer<sockets::http_client_socket>& holder,
       const string& address, const url_target& asked, property_set& set, int redirects, int restarts,
       const cookies* carried);

  // The tries: the routine's result, or nothing when the request starts again on a new connection.
  std::optional<bool> run();

private:
  // What the status of an answer leads to.
  struct verdict {
    enum kind { status, retry, restart, followed } what = status;
    int value = 4;  // the status, or the result of the redirect followed
  };

  void add_session_id();
  void use_regional_servers();
  void use_regional_account_address();
  sockets::http_client_socket& socket_for_method();
  void configure(sockets::http_client_socket& socket);
  bool open(sockets::http_client_socket& socket);
  void loop(sockets::http_client_socket& socket);
  void store_answer(sockets::http_client_socket& socket);
  bool send_proxy_credentials(sockets::http_client_socket& socket, int code);
  verdict judge(sockets::http_client_socket& socket, int code);
  verdict follow_redirect(sockets::http_client_socket& socket, int code);
  bool retry_with_another_id(int code);
  // "cookie" as the pass was given it (absent when it was not).
  void give_back_cookie();

  system& owner;
  sockets::base_socket_handler& handler;
  smart_pointer<sockets::http_client_socket>& holder;
  const string& address;
  const url_target& asked;
  property_set& set;
  const int redirects;
  const int restarts;
  const smart_pointer<quelm::application> app;
  ::vantorp::vantorp* const own_account;
  ::vantorp::vantorp* const caller_account;
  // The query of the URL asked holds "authnone": no session id is ever added.
  const bool asks_no_id;
  // The "cookie" text the pass was given: each try sends it, whatever the answer before wrote
  // there; and the cookies the answers of this origin set on the way, sent back over it.
  const bool cookie_given;
  const string given_cookie;
  cookies set_on_the_way;

  string working;
  string sessid;
  string connect_address;
  int retries = 0;
  int proxy_tries = 0;
  string proxy_auth;
  // The id a 401 refused: a retry goes out only with another.
  string refused_sessid;
};

namespace {

bool query_has_authnone(const string& query) {
  property_set parameters;
  parameters.parse_url_query(query.c_str());
  return parameters.find("authnone") != nullptr;
}

::vantorp::vantorp* caller_account_of(quelm::application* app, ::vantorp::vantorp* own) {
  ::vantorp::vantorp* caller = account_of(app);
  return caller != nullptr ? caller : own;
}

}  // namespace

system::pass::pass(system& owner, sockets::base_socket_handler& handler,
                   smart_pointer<sockets::http_client_socket>& holder, const string& address, const url_target& asked,
                   property_set& set, int redirects, int restarts, const cookies* carried)
    : owner(owner),
      handler(handler),
      holder(holder),
      address(address),
      asked(asked),
      set(set),
      redirects(redirects),
      restarts(restarts),
      app(object_option<quelm::application>(set, "app")),
      own_account(account_of(owner.get_app())),
      caller_account(caller_account_of(app.get(), own_account)),
      asks_no_id(query_has_authnone(asked.query)),
      cookie_given(present(set, "cookie")),
      given_cookie(cookie_given ? set["cookie"].get_string() : string()) {
  if (carried != nullptr) set_on_the_way = *carried;
}

std::optional<bool> system::pass::run() {
  for (;;) {
    // 2. The query as the URL asked it (read once for the pass): each try starts from that URL,
    // so that an id a 401 refused does not stay in it.
    working = address;
    connect_address.clear();
    sessid.clear();
    give_back_cookie();
    // 3 and 4. The session id.
    if (!truth(set, "raw_http")) add_session_id();
    if (retries > 0 && (sessid.is_empty() || sessid == refused_sessid || sessid == ::vantorp::not_auth)) {
      // No other id to try: the 401 stands.
      set["get_status"] = static_cast<::int64>(4);
      return true;
    }
    // 5. The request target may hold only what a request line carries.
    working = normalise_url_path(working);
    // 6. The account host's requests go to the user's regional account server when one is known.
    use_regional_account_address();

    // 7. The socket for the method.
    sockets::http_client_socket& socket = socket_for_method();
    // 8 to 11. Its configuration.
    configure(socket);
    // 12. Open.
    if (!open(socket)) {
      set["get_status"] = static_cast<::int64>(status_failure);
      return false;
    }
    // 13. Queue.
    handler.add(&socket);
    if (truth(set, "noloop")) return true;
    // 14. The loop.
    loop(socket);
    // 15. What came back.
    store_answer(socket);
    keep_cookies(set_on_the_way, socket.response.cookies);
    const int code = socket.status_code();
    if (send_proxy_credentials(socket, code)) continue;

    // 16. The status.
    const verdict v = judge(socket, code);
    if (v.what == verdict::restart) {
      // The next pass starts from the caller's text, not from what this try left there.
      give_back_cookie();
      return std::nullopt;
    }
    if (v.what == verdict::retry) continue;
    if (v.what == verdict::followed) return v.value != 0;
    // 17. Outputs.
    set["get_status"] = static_cast<::int64>(v.value);
    // Only an answer hands on its body: never the bytes of one that failed or timed out.
    if (v.value == 1 || v.value == 4) store_body(set, socket.body_bytes(), socket.body_size());
    return true;
  }
}

void system::pass::give_back_cookie() {
  if (cookie_given) set["cookie"] = given_cookie;
  else set.remove("cookie");
}

// 3 and 4. The session id: "authnone" instead when asked so, else the user's id in the working URL,
// and the servers the id belongs to.
void system::pass::add_session_id() {
  if (truth(set, "disable_zelq_sessid") || asks_no_id) {
    if (!asks_no_id) working = url::set_param(working.c_str(), "authnone", var(1));
    return;
  }
  sessid = steps::add_session_id(owner, set, working, app.get());
  if (sessid.has_char() && !truth(set, "optional_zelq_sessid")) use_regional_servers();
}

// The sign-in server of the URL, and the regional servers its name tells of: the connection goes
// to the server, the regional account address and API host are kept, and the request names the
// host it is meant for.
void system::pass::use_regional_servers() {
  const string server =
      own_account != nullptr ? own_account->get_login_server(bracketed_host(asked.host).c_str(), 8) : string();
  connect_address = address_text(server);
  // Server names carry no port: a configured host's port is where it listens, not its name.
  const string account_name = configured_host(owner.m_account_host);
  const string suffix = "-" + account_name;
  string region;
  if (server.ends_with_ci(suffix.c_str()) && connect_address.has_char()) {
    region = server.left(server.get_length() - suffix.get_length());
    if (caller_account != nullptr)
      caller_account->set_regional_account_address(address_text(region + "." + account_name));
  }
  string host_name = asked.host;
  const string api_marker = "://" + owner.m_api_host + "/";
  if (working.find_ci(api_marker.c_str()) > 0 && region.has_char()) {
    const string regional_api = region + "-" + owner.m_api_host;
    host_name = configured_host(regional_api);
    working.replace(api_marker.c_str(), ("://" + regional_api + "/").c_str());
    if (caller_account != nullptr) caller_account->set_regional_api_host(regional_api);
  }
  const string resolved = address_text(host_name);
  if (resolved.has_char()) connect_address = resolved;
  // The Host line adds the URL's port itself.
  if (property_set* headers = set_option(set, "headers")) (*headers)["host"] = host_name;
  else set["headers"].propset()["host"] = host_name;
}

// 6. The account host's requests go to the user's regional account server when one is known.
void system::pass::use_regional_account_address() {
  if (caller_account == nullptr || working.find_ci(("://" + owner.m_account_host + "/").c_str()) <= 0) return;
  const string regional = caller_account->get_regional_account_address();
  if (regional.has_char()) connect_address = regional;
}

// 7. The socket for the method, held at once: nothing that throws while it is set up can lose it.
sockets::http_client_socket& system::pass::socket_for_method() {
  const steps::method_choice choice = steps::choose_method(set);
  if (choice.method == 3) {
    smart_pointer<sockets::http_put_socket> put(adopt_new(new sockets::http_put_socket(handler, working)));
    holder = put;
    put->method = 3;
    if (choice.put_file != nullptr) put->set_file(choice.put_file);
  } else if (choice.method == 2 && choice.post != nullptr && choice.post->get_count() > 0) {
    smart_pointer<sockets::http_post_socket> poster(adopt_new(new sockets::http_post_socket(handler, working)));
    holder = poster;
    poster->method = 2;
    poster->fields = *choice.post;
    if (auto* parts = object_option<sockets::multipart>(set, "multipart")) poster->parts = parts;
  } else {
    smart_pointer<get_socket> getter(adopt_new(new get_socket(handler, working)));
    holder = getter;
    getter->method = choice.method;
  }
  return *holder.get();
}

void system::pass::configure(sockets::http_client_socket& socket) {
  // 8. Its configuration.
  socket.SetPoolable(handler.pool_enabled());
  // Only the name: the chain, its dates and its trust are still checked.
  if (truth(set, "disable_common_name_cert_check")) socket.tls().check_certificate_name = false;
  if (auto* l = object_option<listener>(set, "http_listener")) socket.listener = l;
  if (property* p = set.find("progress_listener")) {
    if (auto* l = dynamic_cast<quelm::progress_listener*>(p->get_object())) socket.progress.m_listener = l;
  }
  if (property* p = set.find("int_scalar_source_listener")) {
    socket.extra_listener = dynamic_cast<scalar_listener*>(p->get_object());
  }
  if (auto* f = object_option<::file::file>(set, "file")) socket.set_output_file(f);
  if (property_set* headers = set_option(set, "headers")) socket.request.headers.copy_properties(*headers);
  if (truth(set, "minimal_headers")) socket.request.attributes["minimal_headers"] = true;
  if (truth(set, "only_headers")) socket.only_headers = true;
  if (present(set, "noclose") && !truth(set, "noclose")) socket.no_close = false;

  // 9. Cookies: the caller's list, the user's cookies for this URL, the caller's text.
  steps::set_cookie_header(set, socket.request, working, &sessid, owner.own_cookie_domain());
  if (set_on_the_way.get_size() > 0) {
    const property* sent = socket.request.headers.find("cookie");
    socket.request.headers["cookie"] =
        with_kept_cookies(sent != nullptr ? sent->get_string() : string(), set_on_the_way, sockets::clock().seconds());
  }

  // 10. The connection ends with the response unless kept on purpose.
  if (!socket.no_close) socket.set_close_on_complete(true);

  // 11. The wait of one round, and where to connect; the bounds of the whole request and of
  // its body.
  socket.set_idle_timeout(static_cast<int>(request_round_seconds(set)));
  socket.set_time_limit(request_time_limit_ms(set));
  socket.set_body_limit(body_limit_option(set));
  if (connect_address.has_char()) socket.connect_address = connect_address;
  socket.proxy_authorization = proxy_auth;
}

// 12. Open: through the proxy "proxy" names (a host, ":" and a port), else as the proxy
// configuration says unless "no_proxy_config".
bool system::pass::open(sockets::http_client_socket& socket) {
  bool opened = false;
  if (const property* p = set.find("proxy"); p != nullptr && !p->is_new()) {
    string_array<> pieces;
    pieces.add_tokens(p->get_string().c_str(), ":", true);
    std::uint16_t port = 0;
    if (pieces.get_count() == 2 && pieces[0].has_char() && ::net::parse_port(pieces[1].view(), port))
      opened = socket.open_through(pieces[0], port);
  } else {
    opened = socket.open(!truth(set, "no_proxy_config"));
  }
  return opened || socket.Connecting();
}

// 14. The loop: select rounds until the exchange ends, the calling thread stops or the handler
// lets the socket go, with the application, its session and its system kept alive.
void system::pass::loop(sockets::http_client_socket& socket) {
  const long wait = request_round_seconds(set);
  quelm::live_signal live;
  if (app.is_set()) {
    live.add(app.get());
    live.add(app->get_session());
    live.add(app->get_system());
  }
  socket.SetPoolable(handler.pool_enabled());
  if (handler.pool_enabled()) socket.SetRetain();
  const smart_pointer<sockets::base_socket> watched(&socket);
  while (handler.get_count() > 0 && handler.owns(watched)) {
    if (!thread_get_run()) break;
    handler.select(wait, 0);
    ping_watched(live);
    if (socket.time_limit_passed()) socket.time_out();
    const int state = socket.GetCompletionState();
    if (state == 1 || state == 2 || socket.is_complete()) break;
  }
  ping_watched(live);
}

// 15. What came back: headers, attributes, cookies and the status code.
void system::pass::store_answer(sockets::http_client_socket& socket) {
  set["get_headers"] = socket.response.headers;
  set["get_attrs"] = socket.response.attributes;
  set["cookie"] = socket.response.cookies.get_cookie_header();
  const property* code_property = socket.response.attributes.find("http_status_code");
  set["http_status_code"] = code_property != nullptr ? code_property->get_value() : var(string());
}

// A proxy that asks for credentials gets the stored ones, then (once they are refused) the ones
// the user gives: true when the request goes again with them.
bool system::pass::send_proxy_credentials(sockets::http_client_socket& socket, int code) {
  if (!((socket.via_plain_proxy() && code == 407) || socket.connect_status == 407) || proxy_tries >= 2) return false;
  const string key = socket.connect_host + ":" + str::from(socket.connect_port);
  if (proxy_tries == 1) owner.reset_proxy_auth(key);
  proxy_credentials credentials;
  owner.get_proxy_auth(key, credentials);
  ++proxy_tries;
  if (credentials.user.is_empty()) return false;
  const string pair = credentials.user + ":" + credentials.password;
  proxy_auth = "Basic " + str::base64().encode(pair.c_str());
  quelm::wipe_text(credentials.password);
  return true;
}

// 16. The status, with the redirects followed and the 401 retried with another session id.
system::pass::verdict system::pass::judge(sockets::http_client_socket& socket, int code) {
  const int state = socket.GetCompletionState();
  if (code == 0 && state == 0 && !socket.answered() && socket.connect_lines.get_count() == 0 &&
      socket.was_connected() && socket.Lost() && socket.method == 1 && restarts < owner.m_restart_limit) {
    // A connection that ended before any answer (a kept connection the server had closed): once
    // more on a new one.
    return {verdict::restart};
  }
  if (const int ended = steps::transfer_status(socket); ended != 0) return {verdict::status, ended};
  if (code >= 200 && code <= 299) return {verdict::status, 1};
  if (code >= 300 && code <= 399) return follow_redirect(socket, code);
  if (retry_with_another_id(code)) return {verdict::retry};
  return {verdict::status, 4};
}

// A 3xx: its location given to the caller when asked for, else followed (http and https only,
// never from TLS to plain text) by a new pass; what was meant for this server stays with it.
system::pass::verdict system::pass::follow_redirect(sockets::http_client_socket& socket, int code) {
  const property* location_property = socket.response.headers.find("location");
  const string location = location_property != nullptr ? location_property->get_string() : string();
  if (present(set, "redirect_location")) {
    set["redirect_location"] = location;
    return {verdict::status, 1};
  }
  if (location.is_empty() || redirects >= owner.m_redirect_limit) return {verdict::status, 4};
  const string target = resolve_reference(address, location);
  const url_target to = split_target(target);
  // Never from TLS to plain text, and only to HTTP.
  if (asked.scheme == "https" && to.scheme != "https") return {verdict::status, 4};
  if (to.scheme != "http" && to.scheme != "https") return {verdict::status, 4};
  const bool same_origin = asked.scheme == to.scheme && asked.host.compare_ci(to.host) == 0 && asked.port == to.port;
  // The maker's own servers share the caller's trust: the account's session goes between them.
  const bool trusted = same_origin || owner.is_own_host_name(to.host);
  const bool body_goes = code != 303;
  if (property_set* headers = set_option(set, "headers")) headers_for_next_hop(*headers, same_origin, trusted, body_goes);
  string next = target;
  if (!trusted) {
    // What was meant for the first server stays with it.
    set.remove("cookie");
    set.remove("cookies");
    set.remove("user");
    next = url::remove_param(next.c_str(), "sessid");
  } else {
    give_back_cookie();
  }
  if (!body_goes) {
    set.remove("post");
    set.remove("multipart");
    set.remove("put");
    if (present(set, "http_method")) set["http_method"] = "GET";
  }
  // Cookies an answer set go back only to its origin.
  const bool ok = owner.request_pass(handler, holder, next, set, redirects + 1, same_origin ? &set_on_the_way : nullptr);
  return {verdict::followed, ok ? 1 : 0};
}

// A 401 to a session id the user had: the ids it refused are forgotten (and the signed-in user
// with them when the account host's sign-in server is the maker's), and the request goes again
// when another id may be found.
bool system::pass::retry_with_another_id(int code) {
  ::vantorp::user* stale = object_option<::vantorp::user>(set, "user");
  if (code != 401 || sessid.is_empty() || stale == nullptr || retries >= 3) return false;
  refused_sessid = sessid;
  forget_session_ids(caller_account, stale, bracketed_host(asked.host), address_host(working));
  const string server =
      own_account != nullptr ? own_account->get_login_server(owner.m_account_host.c_str(), 8) : string();
  if (owner.is_own_server(server)) {
    set["user"] = var(static_cast<::object*>(nullptr));
    if (caller_account != nullptr) caller_account->set_user(static_cast<::vantorp::user*>(nullptr));
  }
  ++retries;
  return true;
}

bool system::request_pass(sockets::base_socket_handler& handler, smart_pointer<sockets::http_client_socket>& holder,
                          const string& address, property_set& set, int redirects, const cookies* carried) {
  const url_target asked = split_target(address);
  for (int restarts = 0;; ++restarts) {
    // 1. A pass.
    pass attempt(*this, handler, holder, address, asked, set, redirects, restarts, carried);
    if (const std::optional<bool> result = attempt.run()) return *result;
  }
}

bool system::get(const string& address, property_set& set) {
  sockets::socket_handler handler(get_app());
  smart_pointer<sockets::http_client_socket> holder;
  const bool ran = request(handler, holder, address, set);
  const property* p = set.find("get_status");
  const uint32 status = p != nullptr ? static_cast<uint32>(p->get_value().int64()) : 0;
  return ran && status <= 1;
}

bool system::request(const string& method, const string& address, property_set& set) {
  set["http_method"] = method;
  return get(address, set);
}

bool system::put(const string& address, ::file::file* body, property_set& set) {
  set["put"] = var(static_cast<::object*>(body));
  set["noclose"] = false;
  return get(address, set);
}

bool system::put(const string& address, ::memory& body, property_set& set) {
  smart_pointer<memory_file> f(adopt_new(new memory_file(get_app(), body.get_data(), body.get_size())));
  return put(address, f.get(), set);
}

bool system::exists(const string& address, property_set& set) {
  const std::string key(address.view());
  {
    std::unique_lock<std::mutex> hold(m_checking_mutex);
    while (m_checking.find_first(key.c_str()) >= 0) {
      hold.unlock();
      sockets::clock().pause(100);
      hold.lock();
    }
    m_checking.add(key.c_str());
  }
  // However the request ends, the URL leaves the list.
  struct unlist {
    system& owner;
    const std::string& key;
    ~unlist() {
      std::lock_guard<std::mutex> hold(owner.m_checking_mutex);
      owner.m_checking.remove(key.c_str());
    }
  } guard{*this, key};
  set["only_headers"] = true;
  if (url::get_object(address.c_str()).begins("/matter/")) set["raw_http"] = true;
  sockets::socket_handler handler(get_app());
  smart_pointer<sockets::http_client_socket> holder;
  const bool ran = request(handler, holder, address, set);
  return ran && holder.is_set() && holder->status_code() == 200;
}

var system::length(const string& address, property_set& set) {
  set["only_headers"] = true;
  set["minimal_headers"] = true;
  if (url::get_object(address.c_str()).begins("/matter/")) set["disable_zelq_sessid"] = true;
  sockets::socket_handler handler(get_app());
  smart_pointer<sockets::http_client_socket> holder;
  if (!request(handler, holder, address, set)) return var(false);
  // No HTTP answer at all (a connection that failed or timed out) is no answer either.
  const property* status = set.find("get_status");
  const ::int64 outcome = status != nullptr ? status->get_value().int64() : 0;
  if (outcome > 1 && outcome != 4) return var(false);
  if (holder.is_set() && holder->status_code() == 200) {
    const property* p = holder->response.headers.find("content-length");
    return p != nullptr ? p->get_value() : var();
  }
  var none;
  none.set_type(var::type_null, false);
  return none;
}

bool system::download_into(const string& address, ::file::file* target, property_set& set) {
  sockets::socket_handler handler(get_app());
  smart_pointer<sockets::http_client_socket> holder;
  set["file"] = var(static_cast<::object*>(target));
  const bool ran = request(handler, holder, address, set);
  set["file"] = var(static_cast<::object*>(nullptr));
  const property* p = set.find("get_status");
  return ran && p != nullptr && p->get_value().int64() == 1;
}

bool system::download_to(const var& target, property_set& set, const std::function<bool(::file::file*)>& fetch) {
  quelm::application* app = object_option<quelm::application>(set, "app");
  if (app == nullptr) app = get_app();
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner == nullptr || owner->m_pfile_system.is_null()) return false;
  ::file::system& files = *owner->m_pfile_system;
  if (auto* given = dynamic_cast<::file::file*>(target.get_object())) {
    // An open file is written only once the whole answer is known to be good.
    smart_pointer<memory_file> staging(adopt_new(new memory_file(app)));
    if (!fetch(staging.get())) return false;
    staging->seek(0, ::file::seek_begin);
    return files.transfer(*given, *staging);
  }
  const ::file::path path(target.get_string());
  ::file::path temporary;
  smart_pointer<::file::file> out;
  if (!files.create_download_file(app, temporary, path, out) || out.is_null()) return false;
  const bool ok = fetch(out.get());
  out->flush();
  out->close();
  out.release();
  if (!ok) {
    // Nothing of a failed answer takes the target's place.
    files.delete_file(temporary, app);
    return false;
  }
  return files.commit_download(app, path, temporary);
}

bool system::download(const string& address, const var& target, property_set& set) {
  return download_to(target, set, [&](::file::file* into) { return download_into(address, into, set); });
}

bool system::get_text(session& s, const string& address, string& out, property_set& set) {
  if (!request(s.handler, s.socket, address, set)) return false;
  if (s.socket.is_null()) {
    out.clear();
    return true;
  }
  out = string(reinterpret_cast<const char*>(s.socket->body_bytes()), static_cast<strsize>(s.socket->body_size()));
  return true;
}

string system::get_text(session& s, const string& address, property_set& set) {
  string out;
  if (!get_text(s, address, out, set)) return string();
  return out;
}

void system::request_signal(signal_details* record) {
  auto* request_record = dynamic_cast<signal*>(record);
  if (request_record == nullptr) return;
  sockets::socket_handler handler(get_app());
  property_set set(request_record->options);
  if (request_record->post.get_count() > 0) set["post"] = request_record->post;
  if (request_record->headers.get_count() > 0) set["headers"] = request_record->headers;
  if (request_record->cookie_list != nullptr && request_record->cookie_list->get_size() > 0)
    set["cookies"] = var(static_cast<::object*>(request_record->cookie_list));
  if (request_record->user != nullptr) set["user"] = var(static_cast<::object*>(request_record->user));
  if (request_record->version.has_char()) set["http_protocol_version"] = request_record->version;
  smart_pointer<sockets::http_client_socket> holder;
  const bool ran = request(handler, holder, request_record->url, set);
  const property* status = set.find("get_status");
  request_record->status = static_cast<int32>(status != nullptr ? status->get_value().int64() : 0);
  if (!ran) {
    request_record->result = false;
    return;
  }
  if (holder.is_set()) {
    request_record->body.assign(holder->body_bytes(), static_cast<uint32>(holder->body_size()));
    request_record->headers = holder->response.headers;
    request_record->result = holder->status_code() == 200;
  } else {
    request_record->body.assign(nullptr, 0);
    request_record->result = false;
  }
}

string system::last_good_server_path() {
  quelm::application* app = get_app();
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner == nullptr || owner->m_pdir_system.is_null()) return string();
  return (owner->m_pdir_system->appdata(app) / "database" / "text" /
          ("last_good_known_" + m_last_good_word + ".txt"))
      .str();
}

void system::load_account_server_list() {
  quelm::application* app = get_app();
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  string text;
  const string path = last_good_server_path();
  if (path.has_char() && owner != nullptr && owner->m_pfile_system.is_set() &&
      owner->m_pfile_system->exists(::file::path(path), app))
    text = owner->m_pfile_system->as_string(::file::path(path), app);
  text.trim();
  string_array<> list;
  list.add(m_account_host.c_str());
  const string last_good = list.find_first_ci(text.c_str()) >= 0 && text.has_char() ? text : m_account_host;
  list.remove(last_good.c_str());
  list.insert_at(0, last_good);
  set_account_server_list(list);
}

void system::set_account_server_list(const string_array<>& list) {
  std::lock_guard<std::mutex> hold(m_server_list_mutex);
  m_account_servers = list;
}

string_array<> system::get_account_server_list() {
  std::lock_guard<std::mutex> hold(m_server_list_mutex);
  return m_account_servers;
}

}  // namespace http
