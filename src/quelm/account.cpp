// The account-service department, its user and the stored sign-in credentials.
#include "quelm/account.h"

#include <vector>

#include "filesystem/fs/data.h"
#include "net/http/cookies.h"
#include "platform/kernel/kernel_process.h"
#include "platform/services/secret_store.h"
#include "quelm/credentials.h"
#include "quelm/session.h"
#include "text/escape.h"
#include "values/datetime_department.h"
#include "values/property_set.h"
#include "xml/document.h"

namespace vantorp {

namespace {

// The host of an address ("user@" and ":port" taken off); a text without "://" is taken as it
// stands up to its first separator.
string address_host(const string& url) {
  // For "u@h:80/x" there is no scheme, so the scan starts at 0 and stops at the slash with
  // "u@h:80"; the steps below cut that to "h:80" and then "h".
  const strsize scheme = url.find("://");
  const strsize start = scheme < 0 ? 0 : scheme + 3;
  strsize end = start;
  while (end < url.get_length() && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
  string host = url.mid(start, end - start);
  if (const strsize at = host.rfind('@'); at >= 0) host = host.mid(at + 1);
  // A bracketed IPv6 address has colons of its own. In "[::1]" the last colon stands before the
  // bracket, so nothing is cut; in "[::1]:80" it stands after it and the port goes. Without a
  // bracket find gives a negative position, which is below any colon's.
  if (const strsize colon = host.rfind(':'); colon >= 0 && host.find(']') < colon) host = host.left(colon);
  return host;
}

}  // namespace

bool is_host_name(const string& text) {
  if (text.is_empty() || text.get_length() > 253) return false;
  strsize label = 0;
  // Runs one step past the end with a made-up '.', so the last label gets the same checks as the
  // others. An empty label is refused first, which also keeps text[i - 1] in range at i = 0.
  // "a-b.c" passes; "a..b", "a-.b" and "a." do not.
  for (strsize i = 0; i <= text.get_length(); ++i) {
    const char c = i < text.get_length() ? text[i] : '.';
    if (c == '.') {
      if (label == 0 || label > 63 || text[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // A hyphen counts only after another character of its label, so a label cannot begin with one.
    if (!letter && !(c == '-' && label > 0)) return false;
    ++label;
  }
  return true;
}

namespace {

string attribute_text(xml::node* n, const char* name) {
  string out;
  if (n != nullptr) n->get_attribute(name, out);
  return out;
}

// Where a realm's credentials and its status are kept in the protected store.
std::string credential_item(const char* realm) {
  string key(realm != nullptr ? realm : "");
  // Escaping turns each '/' of the realm into '_', so no realm can produce the "/status" ending
  // that status_item adds, and the two kinds of item stay apart.
  escape_user_id(key);
  return std::string("zelq-vantorp/") + key.c_str();
}

std::string status_item(const char* realm) { return credential_item(realm) + "/status"; }

// The item's user and secret; false (both empty) when nothing can be read.
bool read_item(const std::string& item, string& user_name, string& secret) {
  std::string stored_user;
  std::vector<char> buffer(1024, '\0');
  const bool found = platform::secret_store_find(item.c_str(), stored_user, buffer.data(), buffer.size()) == NO_ERROR;
  user_name = found ? string(stored_user.c_str()) : string();
  secret = found ? string(buffer.data()) : string();
  // The copy into secret must come before this wipe. It runs whether or not the item was found, so
  // the raw buffer is not freed with a secret in it.
  platform::secure_wipe(buffer.data(), buffer.size());
  return found;
}

}  // namespace

// No replacement contains a character that another line looks for, so the order of the lines does
// not matter. "a.b:1" becomes "a_dot_b_cl_1".
void escape_user_id(string& text) {
  text.replace("<", "_lt_");
  text.replace(">", "_gt_");
  text.replace(":", "_cl_");
  text.replace(".", "_dot_");
  text.replace("/", "_");
  text.replace(" ", "_");
}

// ---- user -------------------------------------------------------------------------------------

user::user(quelm::application* app) : object(app) {}
user::~user() {
  m_pifs.release();
  m_pcookies.release();
}

// Refuses two login names; the caller must have set m_login before this runs, as create_user does.
bool user::initialize() { return m_login != "system_user_1" && m_login != "system_user_2"; }

void user::set_sessid(const char* sessid, const char* url) {
  string text(url != nullptr ? url : "");
  if (text.is_empty()) {
    quelm::session* s = get_app() != nullptr ? get_app()->get_session() : nullptr;
    vantorp* account = s != nullptr ? s->m_paccount.get() : nullptr;
    if (account == nullptr || account->m_account_server_host.is_empty()) return;
    // An empty address means the account server, so the session id is filed under that host.
    // Without a session, an account department or a configured host there is no key, and nothing
    // is stored.
    text = "https://" + account->m_account_server_host + "/";
  }
  string host = address_host(text);
  if (host.is_empty()) host = text;
  // Keyed by host alone, so all paths and ports of a host share one id. A null id is stored as
  // empty text, which get_sessid reports as having none.
  m_sessids[host.c_str()] = sessid != nullptr ? sessid : "";
}

string user::get_sessid(const char* url, bool interactive) {
  (void)interactive;
  string text(url != nullptr ? url : "");
  if (text.is_empty()) {
    quelm::session* s = get_app() != nullptr ? get_app()->get_session() : nullptr;
    vantorp* account = s != nullptr ? s->m_paccount.get() : nullptr;
    if (account == nullptr || account->m_account_server_host.is_empty()) return string();
    text = "https://" + account->m_account_server_host + "/";
  }
  string host = address_host(text);
  // The key has to be derived just as in set_sessid, or stored ids would not be found.
  if (host.is_empty()) host = text;
  const auto found = m_sessids.find(host.c_str());
  if (found != m_sessids.end() && !found->second.empty()) return string(found->second.c_str());
  return string();
}

::fs::data* user::get_ifs() {
  // Taken from the session on first use. While the session has none, m_pifs stays null and the
  // next call tries again.
  if (m_pifs.is_null()) {
    quelm::session* s = get_app() != nullptr ? get_app()->get_session() : nullptr;
    if (s != nullptr && s->m_pifs != nullptr) m_pifs = smart_pointer<::fs::data>(s->m_pifs);
  }
  return m_pifs.get();
}

// ---- department -------------------------------------------------------------------------------

vantorp::vantorp(quelm::application* app) : object(app), quelm::department(app) {}

vantorp::~vantorp() {
  set_user(static_cast<user*>(nullptr));
}

bool vantorp::initialize_user(user* u) {
  if (u == nullptr) return false;
  if (u->m_id.is_empty()) {
    char name[256] = {};
    DWORD size = sizeof name;
    // Only an empty id is filled in, with the Windows account name. If that cannot be had the id
    // stays empty, and initialize() still decides the result.
    if (GetUserNameA(name, &size)) u->m_id = name;
  }
  return u->initialize();
}

bool vantorp::create_user(const string& login) {
  smart_pointer<user> made(adopt_new(new user(get_app())));
  made->m_login = login;
  set_user(made.get());
  return initialize_user(made.get());
}

void vantorp::set_user(user* u) {
  smart_pointer<user> keep(u);
  const std::lock_guard<std::mutex> hold(m_lock);
  if (m_puser.get() == u) return;
  // A null user ends up here too, which is how the destructor drops the current one.
  m_puser = keep;
}

user* vantorp::get_user(bool interactive, const char* requesting_server) {
  (void)interactive;
  (void)requesting_server;
  smart_pointer<user> current;
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    // Only the pointer is copied under the lock; get_ifs, which reaches into the session, runs
    // after it is released.
    current = m_puser;
  }
  if (current.is_null()) return nullptr;
  current->get_ifs();
  // The department keeps its reference, so the pointer stays valid while the user is current.
  return current.get();
}

string vantorp::get_sessid(const char* url) {
  smart_pointer<vantorp> keep(this);
  user* current = get_user(true, nullptr);
  if (current == nullptr) return string();
  smart_pointer<user> held(current);
  return held->get_sessid(url, true);
}

bool vantorp::fetch(string& answer, const string& url) {
  answer = string();
  const strsize scheme = url.find("://");
  // An address without a scheme, or with nothing before "://", is refused.
  if (scheme <= 0) return false;
  strsize path_start = scheme + 3;
  while (path_start < url.get_length() && url[path_start] != '/' && url[path_start] != '?') ++path_start;
  property_set options;
  options["raw_http"] = true;
  try {
    // The address is split at the first '/' or '?' after the host, and that character stays with
    // the second part.
    return datetime::http_get(get_app(), answer, url.left(path_start), url.mid(path_start), options);
  } catch (...) {
    // Every exception ends as an empty answer. get_login_server relies on this: it ignores the
    // returned bool and looks only at the text.
    answer = string();
    return false;
  }
}

string vantorp::get_login_server(const char* host_or_url, int tries) {
  const string host = address_host(string(host_or_url != nullptr ? host_or_url : ""));
  if (!is_host_name(host)) return string();
  const bool is_account_host = m_account_server_host.has_char() && host == m_account_server_host;
  string candidate;
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (is_account_host) {
      // The account host stands for itself: its candidate is fixed here, the answer cannot change
      // it below, and the cache is not consulted, so each call asks again.
      candidate = m_account_server_host;
    } else if (const auto found = m_servers_by_host.find(host.c_str());
               found != m_servers_by_host.end() && !found->second.empty()) {
      return string(found->second.c_str());
    }
  }
  const bool in_service_domain = m_service_domain_suffix.has_char() && host.ends_with(m_service_domain_suffix.c_str());
  string page = string(in_service_domain ? "https://" : "http://") + host + "/get_vantorp_login";
  if (quelm::application* app = get_app()) {
    const string locale = app->get_locale();
    const string schema = app->get_schema();
    page += string("?lang=") + url_encode(locale.c_str()) + "&styl=" + url_encode(schema.c_str());
  }
  for (;;) {
    // Tested before it is lowered, so tries counts the repeats after the first attempt: 0 allows
    // one attempt and 2 allows three. Each continue below uses one up.
    if (tries < 0) return string();
    --tries;
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      // A host of the service domain gets the default account host with no request at all. The
      // test is repeated each round, so a default set in between ends the retries.
      if (in_service_domain && m_default_account_host.has_char()) return m_default_account_host;
    }
    string answer;
    fetch(answer, page);
    answer.trim();
    if (answer.is_empty()) continue;
    xml::document document(get_app());
    if (!document.load(answer)) continue;
    xml::node* root = document.get_root();
    string root_name;
    if (root != nullptr) root->get_name(root_name);
    if (root_name != "login") continue;
    const string sessid = attribute_text(root, "sessid");
    if (sessid.is_empty()) continue;
    if (!is_account_host) candidate = attribute_text(root, "vantorp_server");
    // The answer names the server the client talks to next: a host name, nothing else.
    if (!is_host_name(candidate)) continue;
    const string modulus = attribute_text(root, "rsa_modulus");
    if (modulus.get_length() < 32) continue;
    const string siblings = attribute_text(root, "some_brothers_and_sisters");
    xml::node* form = root->find_child("form");
    // The lock is taken only after the request and the parsing, so other threads do not wait on
    // the network. No map is touched before all checks have passed, so a refused answer leaves
    // nothing behind.
    const std::lock_guard<std::mutex> hold(m_lock);
    const std::string server = candidate.c_str();
    if (siblings.has_char()) {
      string_array<> listed;
      listed.add_tokens(siblings.c_str(), ";", false);
      for (int i = 0; i < listed.get_count(); ++i) {
        string sibling = listed[i];
        // A bad name in the list is passed over without rejecting the answer. For "a;b" both a and
        // b then lead to this server.
        if (!is_host_name(sibling)) continue;
        m_servers_by_host[sibling.c_str()] = server;
      }
    }
    if (form != nullptr) {
      m_login_field_names[server] = attribute_text(form, "email").c_str();
      m_password_field_names[server] = attribute_text(form, "senha").c_str();
      m_submit_field_names[server] = attribute_text(form, "abrir").c_str();
    }
    // The session id and the modulus are stored together from one answer, and the first pair for a
    // server is kept. The form's field names above are instead replaced by each answer that has a
    // form.
    if (m_prelogin_sessions[server].empty()) {
      m_prelogin_sessions[server] = sessid.c_str();
      m_rsa_moduli[server] = modulus.c_str();
      m_servers_by_host[server] = server;
    }
    // Lets the next call for this host return from the cache without a request.
    m_servers_by_host[host.c_str()] = server;
    return candidate;
  }
}

// ---- stored credentials -----------------------------------------------------------------------

string get_cred(quelm::application* app, const char* realm, string& login, string& password) {
  (void)app;
  // Wiped before read_item assigns over it, so the caller's old password is not left in released
  // memory.
  quelm::wipe_text(password);
  read_item(credential_item(realm), login, password);
  string status_user;
  string status;
  read_item(status_item(realm), status_user, status);
  // The result is the stored status text, empty when none was saved; the login and password come
  // back through the references.
  return status;
}

bool set_cred(quelm::application* app, const char* login, const char* password, const char* realm) {
  const string new_login(login != nullptr ? login : "");
  string new_password(password != nullptr ? password : "");
  // Nothing to store counts as success, and what is already stored stays as it is.
  if (new_login.is_empty() || new_password.is_empty()) {
    quelm::wipe_text(new_password);
    return true;
  }
  string stored_login;
  string stored_password;
  get_cred(app, realm, stored_login, stored_password);
  // An unchanged pair is not written again, and the call then reports true.
  const bool same = stored_login == new_login && stored_password == new_password;
  quelm::wipe_text(stored_password);
  bool stored = true;
  if (!same) stored = quelm::store_credentials(credential_item(realm).c_str(), new_login.c_str(), new_password.c_str());
  quelm::wipe_text(new_password);
  return stored;
}

bool set_cred_ok(quelm::application* app, bool ok, const char* realm) {
  (void)app;
  // The outcome is kept in the secret's place, with "status" as the user, because get_cred reads
  // it back from there.
  return quelm::store_credentials(status_item(realm).c_str(), "status", ok ? "ok" : "failed");
}

string credential_request(quelm::application* app, const char* realm, string& login, string& password) {
  // A realm without a saved status gives "failed" as well. The login and password are filled in
  // either way, so the caller must look at the result before using them.
  return get_cred(app, realm, login, password) == "ok" ? string("ok") : string("failed");
}

}  // namespace vantorp
