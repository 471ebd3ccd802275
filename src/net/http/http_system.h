// http::system: the framework's HTTP client. One request runs on the caller's thread and the
// caller's socket handler: the account session id where asked, the client socket for the method,
// TLS, proxy, cookies and headers, the handler's loop until the answer is complete, and status,
// headers, cookies and body back into the caller's option set. Besides: kept-alive session
// requests, proxy selection from "proxy.xml" and proxy auto-configuration scripts, proxy
// credentials in the protected credential store, and the account server candidates.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "multithreading/signalizable.h"
#include "net/http/http_client_socket.h"
#include "net/http/http_url_tools.h"
#include "object_model/object.h"
#include "values/property_set.h"
#include "values/var.h"

class script_interpreter;
class signal_details;

namespace file {
class file;
}

namespace sockets {
class base_socket_handler;
class http_session;
}  // namespace sockets

namespace vantorp {
class user;
class vantorp;
}  // namespace vantorp

namespace net {
class address;
}  // namespace net

namespace http {

class session;

// "get_status" when the client socket cannot be opened, or when an answer could not be had or
// used (no status line, a body cut short or undecodable, a redirect loop): above 4, the same
// everywhere.
constexpr int status_failure = 5;
// "get_status" when the server refused the connection: a failure told apart from a time-out.
constexpr int status_refused = 6;

// Whether a request status counts as failed: above 1, taken unsigned.
inline bool status_failed(uint32 status) { return status > 1; }

// What the HTTP socket reports to (stored only).
class listener : virtual public ::object {
public:
  explicit listener(quelm::application* app = nullptr) : ::object(app) {}
};

// The GET socket of the request routine.
class get_socket : virtual public sockets::http_get_socket {
public:
  get_socket(sockets::base_socket_handler& handler, const string& url);
  ~get_socket() override = default;

  string m_text;
};

// A user name and password for a proxy.
struct proxy_credentials {
  string user;
  string password;
};

class system : virtual public ::object, virtual public ::signalizable {
public:
  // A proxy decision for one scheme, host and port.
  class proxy : virtual public ::object {
  public:
    explicit proxy(quelm::application* app = nullptr) : ::object(app) {}
    string key;
    bool direct = true;
    string server;
    int32 port = 0;
    uint32 time = 0;
    // Made by a proxy auto-configuration script (for this URL only).
    bool from_script = false;
  };
  // A fetched proxy auto-configuration script, loaded into its own interpreter.
  class pac : virtual public ::object {
  public:
    explicit pac(quelm::application* app = nullptr);
    ~pac() override;
    string url;
    string script;
    std::unique_ptr<script_interpreter> interpreter;
    uint32 time = 0;
  };

  // Cached decisions and scripts live this long (monotonic milliseconds).
  static constexpr uint32 cache_lifetime_ms = 84000;

  explicit system(quelm::application* app = nullptr);
  ~system() override;

  // ---- proxy credentials ------------------------------------------------------------------------
  // The stored user name and password of the proxy key; asked of the user (and then stored)
  // when nothing usable is stored. The receiver is left as it was when the user cancels.
  virtual void get_proxy_auth(const string& key, proxy_credentials& receiver);
  virtual void reset_proxy_auth(const string& key);

  // ---- requests -------------------------------------------------------------------------------
  virtual string get_text(session& s, const string& url, property_set& set);
  virtual bool get_text(session& s, const string& url, string& out, property_set& set);
  // The request routine: see the option keys in the system's documentation of "get_status".
  virtual bool request(sockets::base_socket_handler& handler, smart_pointer<sockets::http_client_socket>& holder,
                       const string& url, property_set& set);

  // A stack handler and the routine; true for status 0 or 1.
  bool get(const string& url, property_set& set);
  bool request(const string& method, const string& url, property_set& set);
  bool put(const string& url, ::file::file* body, property_set& set);
  bool put(const string& url, ::memory& body, property_set& set);
  // Only the headers are asked for; true for a 200 answer. Calls for one URL run one at a time.
  bool exists(const string& url, property_set& set);
  // The "content-length" of a 200 answer; null for another answer; false when no answer came.
  var length(const string& url, property_set& set);
  // The body into a path (through a temporary beside it, put in place for a 2xx answer only) or
  // into a file object (written only for a 2xx answer); true only for status 1.
  bool download(const string& url, const var& target, property_set& set);
  bool download(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder,
                const string& url, const var& target, property_set& set);
  // Runs an http::signal record through the routine; any other record is ignored.
  void request_signal(signal_details* record);

  // ---- kept-alive sessions --------------------------------------------------------------------
  bool open(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder, const string& host,
            const string& protocol, property_set& set, ::vantorp::user* user);
  bool session_request(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder,
                       const string& url, property_set& set);

  // ---- proxies --------------------------------------------------------------------------------
  void config_proxy(const string& url, sockets::http_tunnel& socket);
  smart_pointer<proxy> get_proxy(const string& url);
  void read_proxy_config(const string& url, proxy& decision);
  bool try_pac(const string& pac_url, const string& url, proxy& decision);
  smart_pointer<pac> get_pac(const string& pac_url);
  // Where "proxy.xml" is read: the roaming zelq folder, unless set.
  string proxy_config_path();
  string m_proxy_config_path;

  // ---- account servers --------------------------------------------------------------------------
  void load_account_server_list();
  // The candidates, the last good one first.
  void set_account_server_list(const string_array<>& list);
  string_array<> get_account_server_list();
  // Whether the URL's host is one of the maker's: of the registrable domain of the account, API
  // or resource host, or, for an address, that address itself.
  bool is_own_host(const string& url);
  // The same of a host already read out of its URL (no port, no IPv6 brackets).
  bool is_own_host_name(const string& host);
  // Whether a sign-in server the account service named (a host name) is one of the maker's, by
  // the same rule: the one test of "is this our server" the request steps use.
  bool is_own_server(const string& server) { return server.has_char() && is_own_host("https://" + server + "/"); }
  // What the maker's cookies without a domain belong to: the account host's registrable domain,
  // or the host itself when it is an address.
  string own_cookie_domain();
  // The last-good file's path under the application-data folder.
  string last_good_server_path();

  // ---- configuration ----------------------------------------------------------------------------
  string m_account_host = "account.zelq.invalid";
  string m_api_host = "api.zelq.invalid";
  // The scheme of the account API: "https" (a test service may speak plain HTTP on loopback).
  string m_api_scheme = "https";
  string m_matter_host = "matter.zelq.invalid";
  // The word naming the account service in the last-good file's name.
  string m_last_good_word = "vantorp";
  // Redirects one request follows, and restarts after a kept connection that was found gone.
  int m_redirect_limit = 10;
  int m_restart_limit = 1;
  // Attempts of one session request.
  int m_session_attempts = 8;
  // The applications of these ids (the framework's servers) do not load the candidates.
  string_array<> m_server_application_ids;

  // ---- state ------------------------------------------------------------------------------------
  std::recursive_mutex m_pac_mutex;
  std::map<std::string, smart_pointer<pac>> m_pac_cache;
  std::mutex m_proxy_mutex;
  std::map<std::string, smart_pointer<proxy>> m_proxy_cache;
  std::mutex m_checking_mutex;
  string_array<> m_checking;
  std::mutex m_server_list_mutex;
  string_array<> m_account_servers;

  // The "dw" tick: the time of the last network activity.
  uint32 get_dw();
  void set_dw(uint32 tick);

private:
  // One pass of the request routine over a URL, and its steps (http_system.cpp).
  class pass;
  // carried: the cookies the answers of the URL's origin set on the way there (none: null).
  bool request_pass(sockets::base_socket_handler& handler, smart_pointer<sockets::http_client_socket>& holder,
                    const string& url, property_set& set, int redirects, const class cookies* carried);
  bool download_into(const string& url, ::file::file* target, property_set& set);
  // Both downloads' target: fetch writes the answer into the file it is given and says whether
  // it was good; a path gets it through a temporary beside it, a file object from a staging copy.
  bool download_to(const var& target, property_set& set, const std::function<bool(::file::file*)>& fetch);
};

// The wait of one select round of a request: the "timeout" option (milliseconds) rounded down to
// seconds, at least 1, 23 when absent or 0.
long request_round_seconds(property_set& set);
// Without a "timeout" a request may take this long as a whole (its silence is bounded by the
// 23-second rounds).
constexpr std::int64_t default_request_time_limit_ms = 60 * 60 * 1000;
// The time the whole request may take, in milliseconds: "max_time" when given, else the
// "timeout" (at least one second) unless the request does not read it (a session request's
// rounds are 240 seconds whatever it says), else the default above.
std::int64_t request_time_limit_ms(property_set& set, bool read_timeout = true);
// The bound of the decoded body from "max_body_size" (bytes); 0: the client socket's default.
std::uint64_t body_limit_option(property_set& set);
// Fills the decision from the text of "proxy.xml" for a host's address: a plain "host[:port]"
// (port 80 when none), or XML whose first "proxy" rule holding the host decides, else the root;
// "DIRECT" and texts that parse as neither give a direct connection. The root's "pac" attribute
// (a script's URL, asked before the rules by read_proxy_config) is returned; empty when none.
string parse_proxy_config(const string& file_text, const ::net::address& host, system::proxy& decision);
// The process's HTTP system: the one of the application's system, else of the process system.
system* system_of(quelm::application* app);
// The cookie header text of the cookies of the jar that go to the URL (RFC 6265 section 5.4):
// domain, path, secure and expiry checked at the given time (seconds since 1970). A cookie
// without domain belongs to the hosts of default_domain.
string matching_cookie_header(const class cookies& jar, const string& url, long long now,
                              const string& default_domain);

// The account service's hosts are the deployment's to name: ZELQ_ACCOUNT_HOST (the account
// service), ZELQ_API_HOST (its API) and ZELQ_ACCOUNT_DOMAIN (the suffix its hosts share, with
// its leading "."). The value of the variable when it is a plain host name (letters, digits,
// '-' and '.'), else empty.
string deployment_host(const char* variable);

}  // namespace http
