// The session's account-service department and its users. A user keeps its login, id and folders,
// its session ids by host and what the last sign-in gave it; the department keeps the current
// user (signing one in on a thread of its own when asked), the sign-in servers the service's login
// pages named with their pre-login sessions, and the per-login caches of sign-in answers. Stored
// sign-in credentials live in the protected credential store, one item per realm.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "containers/ref_array.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "quelm/application.h"

class create;

namespace fs {
class data;
}

namespace http {
class cookies;
}

namespace userpresence {
class presence;
}

namespace vantorp {

// A user id made one file-name component: "<" "_lt_", ">" "_gt_", ":" "_cl_", "." "_dot_", "/"
// and " " "_", in that order.
void escape_user_id(string& text);
// A DNS host name: labels of letters, digits and inner '-', joined by single dots. Host names
// that servers answer are taken only when they are one, so an answer cannot slip a path, a port,
// a user part or a second address into the addresses built from it.
bool is_host_name(const string& text);

// The session id a host gets when signing in for it failed for good.
inline constexpr const char* not_auth = "not_auth";

class vantorp;
class create_user_thread;
class authentication_map;

// Session ids by host name. Requests of several threads read and write them, so every access
// takes the map's lock.
class sessid_map {
public:
  // The stored id; false (and empty) when the host has none.
  bool lookup(const std::string& host, string& sessid) const;
  void set(const std::string& host, const string& sessid);
  void erase(const std::string& host);
  void clear();
  std::size_t size() const;

private:
  mutable std::mutex m_lock;
  std::map<std::string, std::string> m_map;
};

// One account: its login, id and folders, its session ids by host and its web file system.
class user : virtual public ::object {
public:
  explicit user(quelm::application* app = nullptr);
  ~user() override;

  // Tells the application's session that this user is signed in; true.
  virtual bool notify_session();
  // False for the built-in system users "system_user_1" and "system_user_2" and while the
  // application runs without users (an install or uninstall request); otherwise the session's
  // link value is taken when none is held yet, and true.
  virtual bool initialize();

  // 64 upper-case hexadecimal digits made when the user was.
  string get_client_code() const { return m_client_code; }
  // Stores the session id (null: an empty one) under the host of the address; a null or empty
  // address is the account service's base address.
  void set_sessid(const char* sessid, const char* url);
  // The session id for the host of the address (null or empty: the account service's base
  // address): the department's pre-login session for the API host, the one stored, the
  // pre-login session of the host's sign-in server, else what a sign-in for the host gives.
  // "not_auth" when the sign-in was refused or the user declined (kept for the host); empty,
  // and nothing kept, when no sign-in server could be reached.
  virtual string get_sessid(const char* url, bool interactive);
  // The first of the service's hosts (service, "eu-" + service, "asia-" + service, each with the
  // domain suffix) the current user has a session for; the first when none has one.
  virtual string choose_api_host(const char* service);
  // The user's web file system: the session's, taken while this user has none of its own.
  ::fs::data* get_ifs();

  string m_login;
  string m_id;
  string m_folder;
  string m_data_folder;
  string m_appdata_folder;
  sessid_map m_sessids;
  string m_secure_user_id;
  string m_client_code;
  string m_sessid;
  string m_session_server;
  // The presence reporter (null until the presence department gives the user one).
  smart_pointer<userpresence::presence> m_ppresence;
  uint32 m_session_link = 0;
  string m_stats;
  smart_pointer<::fs::data> m_pifs;
  // The cookies the account service set for this user; the HTTP client sends each only to the
  // hosts, paths and schemes it was set for.
  smart_pointer<::http::cookies> m_pcookies;
};

// Users the arrays point at but do not own.
class usera : public ref_array<user> {
public:
  usera() = default;
};

// The users signed in while the system runs. Each one listed is held by a reference of the set,
// so no entry outlives its user.
class user_set : public usera {
public:
  explicit user_set(quelm::application* app = nullptr);
  ~user_set() override;
  // Lists the user once; false when it was listed already.
  bool add_user(user* u);
  bool remove_user(user* u);
  bool has_user(user* u);

private:
  std::mutex m_lock;
};

// The signed-in user's contacts; nothing fills it yet.
class contact_list : public usera {
public:
  contact_list() = default;
};

// The system's set of signed-in users.
user_set* user_set_of(quelm::application* app);

class vantorp : virtual public quelm::department {
public:
  explicit vantorp(quelm::application* app = nullptr);
  ~vantorp() override;

  // ---- users ------------------------------------------------------------------------------------
  // Fills the user's id (the operating-system user's name when it is empty) and folders (made
  // with their parents) and answers the user's initialize.
  virtual bool initialize_user(user* u);
  // A new user with the login becomes the current user; the answer is initialize_user's.
  virtual bool create_user(const string& login);
  // The set-user request of the session: create_user with the login.
  virtual bool set_user(const char* login) { return create_user(string(login != nullptr ? login : "")); }
  // The sign-in: true at once with a current user; otherwise up to three get-user flows on this
  // thread, the first user that comes out of one becoming the current user (and joining the
  // system's signed-in users). False when the user cancels, when nobody came out, and when this
  // framework thread was told to stop.
  virtual bool login(const char* ruri);
  // A new user held only by the returned pointer.
  virtual smart_pointer<user> new_user();
  // The get-user flow of the authentication page with the request's properties ("ruri" names
  // the page the sign-in is for).
  virtual smart_pointer<user> get_user_through_page(property_set* request);
  // The current user. Without one, a call from a framework thread starts the sign-in on a thread
  // of its own (when none runs yet) and, when interactive, waits for it while pumping its
  // messages; null at once from the sign-in thread itself, from a thread outside the framework
  // while no sign-in runs, and when the sign-in gave nobody. The user's web file system is
  // filled from the session when it is empty.
  virtual user* get_user(bool interactive = true, const char* requesting_server = nullptr);
  // The current user as it stands, never signing anyone in (timers and shut-down ask this).
  smart_pointer<user> current_user();
  // Replaces the current user (null clears it).
  virtual void set_user(user* u);
  virtual void notify_user(user* u) { (void)u; }
  virtual bool check_page(const char* page, ...);
  virtual bool session_query();
  // The session id the current user has for the address; empty without a user.
  virtual string get_sessid(const char* url);
  // The department's handler of the "zelqlogin" request: signs a user in (at most three flows)
  // and opens the request's "ruri", with the user's session id when the page is the service's.
  virtual void on_request(::create* request);

  // ---- account servers --------------------------------------------------------------------------
  // The sign-in server for the host of the address, from the servers learned before or else from
  // the login page the host gives (at most tries + 1 fetches); empty when none answered usably.
  // Only hosts of the service's domain are ever learned as servers. The lock is never held
  // during a request.
  virtual string get_login_server(const char* host_or_url, int tries);
  // get_login_server with 8 tries, empty when the server's domain is not the service's; the
  // account service host answers for itself.
  virtual string get_account_server(const char* host_or_url, int ignored = 0);

  // ---- configuration ----------------------------------------------------------------------------
  // The built-in host of the maker's web API is used as it stands (no request asks for another).
  bool m_use_builtin_api_host = false;
  // The account service's host; empty while none is known.
  string m_account_server_host;
  // The domain suffix of the service's hosts (with its leading "."); empty: the registrable
  // domain of the account service's host.
  string m_service_domain_suffix;
  // The registrable names of the service's domains; empty: the name of the account host's.
  string_array<> m_service_domain_names;
  // The realm the sign-in credentials are stored under.
  string m_sign_in_realm = "vtp";
  // The suffix in force (leading "."); empty when none is configured or can be told.
  string service_domain_suffix();
  // Whether the host ends with the suffix in force, letter case aside.
  bool in_service_domain(const string& host);
  // The API host of the HTTP client.
  string api_host();
  // The account service's base address, "https://" + host + "/"; empty without a host.
  string account_base_url();

  // Where the HTTP client sends the account host's and the API host's requests of a user whose
  // sign-in server is a regional one: the address of region + "." + account host, and
  // region + "-" + API host. Empty while no regional server is known.
  string get_regional_account_address() {
    const std::lock_guard<std::mutex> hold(m_regional_lock);
    return m_regional_account_address;
  }
  void set_regional_account_address(const string& address) {
    const std::lock_guard<std::mutex> hold(m_regional_lock);
    m_regional_account_address = address;
  }
  string get_regional_api_host() {
    const std::lock_guard<std::mutex> hold(m_regional_lock);
    return m_regional_api_host;
  }
  void set_regional_api_host(const string& host) {
    const std::lock_guard<std::mutex> hold(m_regional_lock);
    m_regional_api_host = host;
  }

  // ---- server tables (under the lock; read them through the accessors below) ------------------
  std::map<std::string, std::string> m_servers_by_host;
  std::map<std::string, string_array<>> m_hosts_by_server;
  std::map<std::string, std::string> m_rsa_moduli;
  std::map<std::string, std::string> m_prelogin_sessions;
  std::map<std::string, std::string> m_login_field_names;
  std::map<std::string, std::string> m_password_field_names;
  std::map<std::string, std::string> m_submit_field_names;
  string m_default_server;
  string m_default_account_host;

  string prelogin_session(const string& server);
  // Forgets the pre-login session ids held for the host's sign-in server and for the current
  // server, once the host refused one (a 401): the next request gets a new one.
  void forget_sessions(const string& host);
  string rsa_modulus(const string& server);
  string default_server();
  string default_account_host();
  // The first sign-in sets the default server and its first account host; later calls keep them.
  void set_default_server(const string& server);

  // The per-login caches of sign-in answers.
  authentication_map& authentication();

  // Called by the sign-in thread when it ends.
  void on_create_user_thread_end(create_user_thread* ended);

  // Every request of the account service: the application's HTTP face (the get_status option
  // says how it went); the text of the answer.
  virtual string http_get(const string& url, property_set& options);

private:
  std::mutex m_lock;
  smart_pointer<create_user_thread> m_pcreate_user_thread;
  smart_pointer<user> m_puser;
  // Users that were current once: get_user hands out plain pointers, so a user stays alive until
  // the department ends even after another one (or nobody) became current. Sign-ins are few.
  std::vector<smart_pointer<user>> m_former_users;
  std::unique_ptr<authentication_map> m_pauthentication;
  std::mutex m_regional_lock;
  string m_regional_account_address;
  string m_regional_api_host;
};

// ---- session ids and servers ------------------------------------------------------------------
// The sign-in server candidates: the host the ignition file names when it is one of the
// service's, else the account service host.
string_array<> server_candidates(quelm::application* app);
// The text of "config/system/ignition_server.txt" in the per-user system folder, trimmed.
string read_ignition_server(quelm::application* app);
// The host name the last good server file holds (trimmed), and its rewrite.
string read_last_good_server(quelm::application* app);
bool write_last_good_server(quelm::application* app, const string& host);
// The application's start setting (its command line's, else the system's); empty when unset.
string application_setting(quelm::application* app, const char* name);
// The "app" of the application's start request, else its id.
string start_app_id(quelm::application* app);
// Whether the application runs without users: an install or uninstall request.
bool runs_without_users(quelm::application* app);

// ---- stored sign-in credentials (the protected credential store, one item per realm) -----------
// The status of the last sign-in with the stored credentials ("ok", "failed", or empty when none
// was recorded), with the stored login and password (empty when nothing is stored).
string get_cred(quelm::application* app, const char* realm, string& login, string& password);
// Stores the login and password for the realm; nothing when either is empty or both are already
// stored. False when the store could not be written.
bool set_cred(quelm::application* app, const char* login, const char* password, const char* realm);
// Records whether the last sign-in with the realm's credentials worked ("ok" or "failed").
bool set_cred_status(quelm::application* app, bool ok, const char* realm);
// The credential request of the session: the stored credentials of the realm into the outputs,
// "ok" when they are there and worked last time, else "failed".
string credential_request(quelm::application* app, const char* realm, string& login, string& password);

}  // namespace vantorp
