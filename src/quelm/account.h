// The session's account-service department and its user. The department keeps the current user
// (whoever set_user or create_user made: nobody is signed in through a sign-in server, as no
// such server is reachable from this build), the sign-in servers the account service named and
// their pre-login sessions, and answers session ids through the current user. Stored sign-in
// credentials live in the protected credential store, one item per realm.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "containers/smart_pointer.h"
#include "quelm/application.h"

namespace fs {
class data;
}

namespace http {
class cookies;
}

namespace vantorp {

// A user id made one file-name component: "<" "_lt_", ">" "_gt_", ":" "_cl_", "." "_dot_", "/"
// and " " "_", in that order.
void escape_user_id(string& text);
// A DNS host name: labels of letters, digits and inner '-', joined by single dots. Host names
// that servers answer are taken only when they are one, so an answer cannot slip a path, a port,
// a user part or a second address into the addresses built from it.
bool is_host_name(const string& text);

class vantorp;

// One account: its login, its id, its session ids by host and its web file system.
class user : virtual public ::object {
public:
  explicit user(quelm::application* app = nullptr);
  ~user() override;

  // False for the built-in system users "system_user_1" and "system_user_2"; true otherwise.
  virtual bool initialize();

  // Stores the session id (null: an empty one) under the host of the address; a null or empty
  // address is the account service's base address, and without one nothing is stored.
  void set_sessid(const char* sessid, const char* url);
  // The session id for the host of the address: the one stored, else empty (this user is not
  // authenticated there, and no sign-in server is reachable to change that). Never blocks.
  virtual string get_sessid(const char* url, bool interactive);
  // The user's web file system: the session's, taken while this user has none of its own.
  ::fs::data* get_ifs();

  string m_login;
  string m_id;
  // Host to session id.
  std::map<std::string, std::string> m_sessids;
  string m_sessid;
  string m_session_server;
  smart_pointer<::fs::data> m_pifs;
  // The cookies the account service set for this user; the HTTP client sends each only to the
  // hosts, paths and schemes it was set for. Null while there are none.
  smart_pointer<::http::cookies> m_pcookies;
};

class vantorp : virtual public quelm::department {
public:
  explicit vantorp(quelm::application* app = nullptr);
  ~vantorp() override;

  // ---- users ------------------------------------------------------------------------------------
  // Fills the user's id (the operating-system user's name when it is empty) and answers the
  // user's initialize.
  virtual bool initialize_user(user* u);
  // A new user with the login becomes the current user; the answer is initialize_user's.
  virtual bool create_user(const string& login);
  // The set-user request of the session: create_user with the login.
  virtual bool set_user(const char* login) { return create_user(string(login != nullptr ? login : "")); }
  // The current user: the signed-in one, else null. No sign-in server is reachable, so nobody
  // is signed in here unless set_user or create_user made a user; it never waits, whatever the
  // flag says. The user's web file system is filled from the session when it is empty.
  virtual user* get_user(bool interactive = true, const char* requesting_server = nullptr);
  // Replaces the current user (null clears it).
  virtual void set_user(user* u);
  // The session id the current user has for the address; empty without a user.
  virtual string get_sessid(const char* url);

  // ---- account servers --------------------------------------------------------------------------
  // The sign-in server for the host of the address, from the servers learned before or else from
  // the login page the host gives (fetched through the framework's HTTP entry point, at most
  // tries + 1 times); empty when none answered usably. The lock is never held during a request.
  virtual string get_login_server(const char* host_or_url, int tries);

  // The built-in host of the maker's web API is used as it stands (no request asks for another).
  bool m_use_builtin_api_host = false;
  // The account service's host; empty while none is known.
  string m_account_server_host;
  // Where the HTTP client sends the account host's and the API host's requests of a user whose
  // sign-in server is a regional one: the address of region + "." + account host, and
  // region + "-" + API host. Empty while no regional server is known.
  // Requests of several threads read and write them: only through these.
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
  // The domain suffix of the service's hosts (with its leading "."); empty: none is known.
  string m_service_domain_suffix;

  // Under m_lock.
  std::map<std::string, std::string> m_servers_by_host;
  std::map<std::string, std::string> m_prelogin_sessions;
  std::map<std::string, std::string> m_rsa_moduli;
  std::map<std::string, std::string> m_login_field_names;
  std::map<std::string, std::string> m_password_field_names;
  std::map<std::string, std::string> m_submit_field_names;
  string m_default_server;
  string m_default_account_host;

protected:
  // One GET of the page; false, with an empty answer, when it could not be made.
  virtual bool fetch(string& answer, const string& url);

private:
  std::mutex m_lock;
  smart_pointer<user> m_puser;
  std::mutex m_regional_lock;
  string m_regional_account_address;
  string m_regional_api_host;
};

// ---- stored sign-in credentials (the protected credential store, one item per realm) -----------
// The status of the last sign-in with the stored credentials ("ok", "failed", or empty when none
// was recorded), with the stored login and password (empty when nothing is stored).
string get_cred(quelm::application* app, const char* realm, string& login, string& password);
// Stores the login and password for the realm; nothing when either is empty or both are already
// stored. False when the store could not be written.
bool set_cred(quelm::application* app, const char* login, const char* password, const char* realm);
// Records whether the stored credentials of the realm worked ("ok" or "failed").
bool set_cred_ok(quelm::application* app, bool ok, const char* realm);
// The credential request of the session: the stored credentials of the realm into the outputs,
// "ok" when they are there and worked last time, else "failed".
string credential_request(quelm::application* app, const char* realm, string& login, string& password);

}  // namespace vantorp
