// The sign-in thread.
#include "account/login_thread.h"

#include "account/sign_in_answer.h"
#include "account/user_authentication.h"
#include "filesystem/file_system.h"
#include "net/http/cookies.h"
#include "net/http/http_system.h"
#include "net/http/url.h"
#include "account/department.h"
#include "quelm/credentials.h"
#include "quelm/session.h"

namespace vantorp {

namespace {

string host_of(const string& url) {
  const string host = url::get_host(url.c_str());
  return host.has_char() ? host : url;
}

}  // namespace

login_thread::login_thread(quelm::application* app) : object(app), ::thread(app) {}

login_thread::~login_thread() {
  quelm::wipe_text(m_password);
  quelm::wipe_text(m_passhash);
}

vantorp* login_thread::department() {
  quelm::application* app = get_app();
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  return s != nullptr ? s->m_paccount.get() : nullptr;
}

std::string login_thread::credentials() {
  // The passhash wins over the password here just as in the posted form, so the digest stands for
  // the secret really sent.
  return credential_digest(m_login, m_passhash.has_char() ? m_passhash : m_password);
}

string login_thread::login_through_candidates(int& status) {
  // The list is built only while m_candidates is empty; a list set beforehand, or kept from an
  // earlier run, is tried as it stands.
  if (m_candidates.get_count() == 0) {
    string_array<> configured = server_candidates(get_app());
    const int at = configured.find_first_ci(m_host.c_str());
    if (m_host.has_char() && at >= 0) {
      m_listed = 1;
      // The name is copied out before remove_at takes its element away. With a, b, c configured
      // and "B" as host, the order becomes b, a, c.
      const string listed = configured[at];
      configured.remove_at(at);
      configured.insert_at(0, listed);
      m_candidates = configured;
    }
  }
  if (m_candidates.get_count() == 0) return login_at_host(status);
  for (int i = 0; i < m_candidates.get_count(); ++i) {
    // m_host follows the loop and stays at the host that answered, which run() then uses as the
    // cache key and session server.
    m_host = m_candidates[i];
    const string answer = login_at_host(status);
    // Any text ends the search, a refusal too: a wrong password at the first candidate is not
    // tried at the next one.
    if (answer.has_char()) return answer;
  }
  return string();
}

string login_thread::login_at_host(int& status) {
  smart_pointer<vantorp> account(department());
  if (account.is_null()) return string();
  const std::string sent = credentials();
  user_authentication& cache = account->authentication()[m_login];
  // A hit here returns before the server is looked up, so no request is made and status keeps its
  // value.
  if (const string kept = cache.reusable_by_host(m_host, sent); kept.has_char()) return kept;
  const string server = account->get_account_server(m_host.c_str());
  if (server.is_empty()) return string();
  m_server = server;
  account->set_default_server(server);
  // Hosts that lead to the same server share its answer, so a second lookup by server can still
  // save the request.
  if (const string kept = cache.reusable_by_server(server, sent); kept.has_char()) return kept;
  string sign_in_host = server;
  if (account->m_account_server_host.has_char() && m_host.compare_ci(account->m_account_server_host.c_str()) == 0) {
    sign_in_host = account->m_account_server_host;
    m_server = sign_in_host;
  }
  m_login_url = "https://" + sign_in_host + "/api/account/login";
  // Both are asked for m_server, so this must follow the choice above. If either is empty the
  // attempt ends before the credentials are posted, with status unchanged.
  const string pre = account->prelogin_session(m_server);
  const string modulus = account->rsa_modulus(m_server);
  if (pre.is_empty() || modulus.is_empty()) return string();
  string request = "https://" + sign_in_host + "/api/account/auth3?";
  if (m_puser.is_set()) {
    m_puser->m_login = m_login;
    m_puser->set_sessid(pre.c_str(), request.c_str());
    m_puser->set_sessid(pre.c_str(), m_server.c_str());
  }
  if (m_pcallback != nullptr) {
    property_set& shaping = m_pcallback->defer_create_property_set();
    const property* defer = shaping.find("defer_registration");
    // The text goes in unencoded straight after the "?", whereas ruri is encoded and is sent with
    // an empty value when unset.
    if (defer != nullptr && !defer->is_new()) request += defer->get_string();
    const property* ruri = shaping.find("ruri");
    request += "&ruri=" + url::encode(ruri != nullptr && !ruri->is_new() ? ruri->get_string().c_str() : "");
  }
  property_set options;
  property_set& post = options["post"].propset();
  post["entered_passhash"] = m_passhash.has_char() ? m_passhash : m_password;
  post["entered_login"] = m_login;
  options["app"] = var(static_cast<::object*>(get_app()));
  options["user"] = var(static_cast<::object*>(m_puser.get()));
  if (m_puser.is_set()) options["cookies"] = var(static_cast<::object*>(m_puser->m_pcookies.get()));
  string answer = account->http_get(request, options);
  const property* got = options.find("get_status");
  status = got != nullptr ? static_cast<int>(got->get_value().int64()) : 0;
  if (property* sent_post = options.find("post"); sent_post != nullptr) {
    // The password does not outlive the request in the option set.
    if (property* secret = sent_post->propset().find("entered_passhash")) {
      string wiped = secret->get_string();
      *secret = string();
      quelm::wipe_text(wiped);
    }
  }
  return answer;
}

int32 login_thread::run() {
  m_without_answer = false;
  int status = 0;
  const string answer = login_through_candidates(status);
  // Without a callback the answer is not even parsed: nothing is cached and the user gets no
  // session.
  if (m_pcallback == nullptr) return 2;
  sign_in_answer read;
  const int code = read.read(get_app(), answer, status);
  if (!read.is_response) {
    m_without_answer = true;
    m_puser.release();
  } else if (code == sign_in_ok) {
    smart_pointer<vantorp> account(department());
    // This must come before m_passhash is replaced below: credentials() has to give the digest of
    // the secret that was sent, or a repeat with the same password would not find the answer.
    if (account.is_set()) account->authentication()[m_login].store(m_host, m_server, answer, credentials());
    if (m_puser.is_set()) {
      m_puser->m_login = m_login;
      m_puser->m_sessid = read.sessid;
      m_puser->set_sessid(read.sessid.c_str(), m_login_url.c_str());
      m_puser->set_sessid(read.sessid.c_str(), m_host.c_str());
      m_puser->m_session_server = m_host;
      m_puser->m_secure_user_id = read.secure_user_id;
      m_puser->m_stats = read.stats;
    }
    quelm::wipe_text(m_passhash);
    m_passhash = read.passhash;
    // login_through_candidates() sets m_listed for a host found among the configured candidates,
    // so a sign-in at another host leaves the record alone.
    if (m_listed != 0) write_last_good_server(get_app(), host_of(m_server));
    // The follow-ups finish before the callback runs, so it can read their m_response.
    run_follow_ups();
  } else {
    m_puser.release();
  }
  m_pcallback->on_login_result(code, answer);
  return 0;
}

void login_thread::run_follow_ups() {
  quelm::application* app = get_app();
  quelm::system* s = app != nullptr ? app->get_system() : nullptr;
  ::http::system* client = ::http::system_of(app);
  if (s == nullptr || s->m_pfile_system.is_null() || client == nullptr) return;
  for (int i = 0; i < m_follow_ups.get_size(); ++i) {
    http_execute* next = m_follow_ups[i].get();
    if (next == nullptr) continue;
    const ::file::path temporary = s->m_pfile_system->unique_temp_path("vantorp", "txt", app);
    property_set options;
    options["post"] = next->m_post;
    options["headers"] = next->m_headers;
    if (m_puser.is_set()) {
      options["cookies"] = var(static_cast<::object*>(m_puser->m_pcookies.get()));
      options["user"] = var(static_cast<::object*>(m_puser.get()));
    }
    // Each request has its own try: one that throws gets an empty m_response and the next still
    // runs.
    try {
      client->download(next->m_url, var(temporary.str()), options);
      next->m_response = s->m_pfile_system->exists(temporary, app) ? s->m_pfile_system->as_string(temporary, app) : string();
    } catch (...) {
      next->m_response = string();
    }
    // The answer belongs to the session: nothing of it stays on the disk.
    try {
      if (s->m_pfile_system->exists(temporary, app)) s->m_pfile_system->delete_file(temporary, app);
    } catch (...) {
    }
  }
}

}  // namespace vantorp
