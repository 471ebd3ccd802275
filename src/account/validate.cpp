// The get-user flow and the department's sign-in thread.
#include "account/validate.h"

#include "account/sign_in_answer.h"
#include "net/http/http_application.h"
#include "net/http/url.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "platform/services/credentials.h"
#include "platform/user/user.h"
#include "account/department.h"
#include "quelm/credentials.h"
#include "xml/document.h"
#include "xml/node.h"

namespace vantorp {

namespace {

// The host of a URL, or the text itself when it has none.
string host_or_text(const string& text) {
  const string host = url::get_host(text.c_str());
  string out = host.has_char() ? host : text;
  // Cuts at the first slash, so "host/path" becomes "host". Text that starts with a slash comes
  // out empty, which makes get_user keep the server text it had.
  if (const strsize slash = out.find('/'); slash >= 0) out = out.left(slash);
  return out;
}

bool in_list(const string& id, std::initializer_list<const char*> list) {
  for (const char* entry : list)
    if (id == entry) return true;
  return false;
}

}  // namespace

// Install and uninstall requests qualify before any id is looked at. Only the first id is compared
// without regard to case; the others go through in_list and the string's own ==.
bool runs_as_system_user_1(quelm::application* app) {
  if (app == nullptr) return false;
  if (app->is_install_request() || app->is_uninstall_request()) return true;
  const string id = start_app_id(app);
  return id.compare_ci("app-dorv/pandrel") == 0 ||
         in_list(id, {"doziruzerav", "app-dorv/pandrelcfg", "app-dorv/pandrel_dynamic_web_server",
                      "app-dorv/pandrel_dynamic_web_server_cfg", "tolviserver", "app-dorv/pandrellite",
                      "app-tavrin/quorrel_service", "app-tavrin/alarm"});
}

bool runs_as_system_user_2(quelm::application* app) {
  if (app == nullptr) return false;
  return in_list(start_app_id(app), {"backup", "app-dorv/fs_service"});
}

// Tries the stored credentials first and prompts only when they don't serve. On "ok" the caller
// holds the plain password and has to wipe it. A prompt that fails or is cancelled leaves the
// password wiped.
void ask_credentials(quelm::application* app, string& result, const char* requesting_server, string& login,
                     string& password, const char* realm, const char* message, bool interactive) {
  (void)requesting_server;
  string stored_login;
  string stored_password;
  const string status = get_cred(app, realm, stored_login, stored_password);
  // All three conditions count: a stored login without a password, or a pair whose status is not
  // "ok", falls through to the prompt.
  if (status == "ok" && stored_login.has_char() && stored_password.has_char()) {
    login = stored_login;
    // Wiped before the assignment, which by itself promises no clearing of the old characters.
    quelm::wipe_text(password);
    password = stored_password;
    quelm::wipe_text(stored_password);
    result = "ok";
    return;
  }
  quelm::wipe_text(stored_password);
  if (!interactive || app == nullptr) {
    result = "failed";
    return;
  }
  // A stored login that could not be used alone still goes into the prompt as its starting value.
  login = stored_login;
  // Clears the thread's last error, because a stale ERROR_CANCELLED from an earlier call would
  // turn a plain failure into "cancel", and get_user throws on that.
  SetLastError(NO_ERROR);
  const bool answered = app->request_credentials(realm, message, login, password, true);
  if (answered) {
    result = "ok";
    return;
  }
  result = GetLastError() == ERROR_CANCELLED ? "cancel" : "failed";
  quelm::wipe_text(password);
}

// ---- the flow ---------------------------------------------------------------------------------

validate::validate(quelm::application* app, const char* page, bool option, bool interactive, vantorp* department)
    : object(app),
      login_callback(app),
      m_plogin_thread(adopt_new(new login_thread(app))),
      m_option(option ? 1 : 0),
      m_page(page != nullptr ? page : ""),
      m_interactive(interactive ? 1 : 0),
      m_pdepartment(department) {
  if (interactive) defer_create_property_set()["defer_registration"] = "defer_registration";
}

validate::~validate() = default;

// Carries the outcome of signer.run() back into get_user, which reads m_puser right after the run.
// A failure clears the user, so no earlier one survives.
void validate::on_login_result(int code, const string& answer) {
  (void)answer;
  m_last_code = code;
  if (code == sign_in_ok) m_puser = m_plogin_thread->m_puser;
  else m_puser.release();
}

// Builds the user locally, with no credentials asked and no service contacted. A "systemid"
// setting of 7 gives the id "system-7"; without the setting the id is "system".
smart_pointer<user> validate::system_user(const char* login) {
  m_puser = m_pdepartment->new_user();
  const string system_id = application_setting(get_app(), "systemid");
  m_puser->m_id = system_id.has_char() ? "system-" + system_id : string("system");
  m_puser->m_login = login;
  return m_puser;
}

// Tries the sources in a fixed order: system users, a handed-over session, then credentials. The
// first that yields a user ends the flow, and a null department yields null at once.
smart_pointer<user> validate::get_user(const char* requesting_server, const char* sessid) {
  // Results of an earlier call on the same object are dropped first, so the early returns can't
  // report them.
  m_without_answer = false;
  m_puser.release();
  if (m_pdepartment == nullptr) return smart_pointer<user>();
  quelm::application* app = get_app();
  if (runs_as_system_user_1(app)) return system_user("system_user_1");
  if (runs_as_system_user_2(app)) return system_user("system_user_2");

  // The server is the requested one, else the one carried by sign_in_target, else the last good
  // one. A remembered server missing from a non-empty candidate list gives way to the first
  // candidate; with an empty list it stays.
  const string_array<> candidates = server_candidates(app);
  string server(requesting_server != nullptr ? requesting_server : "");
  if (server.is_empty()) {
    const string carried = ::http::sign_in_target();
    if (carried.has_char()) {
      server = carried;
    } else {
      server = read_last_good_server(app);
      if (candidates.get_count() > 0 && candidates.find_first_ci(server.c_str()) < 0) server = candidates[0];
    }
  }
  if (const string host = host_or_text(server); host.has_char()) server = host;

  login_thread& signer = *m_plogin_thread;
  // A session handed over on the command line, once the service says whose it is.
  const string handed_host = application_setting(app, "vantorp");
  const string handed = application_setting(app, "sessid");
  // The handing host must be among the candidates, and the session id needs at least 17
  // characters; a 16-character id is ignored and the flow goes on to credentials.
  if (handed_host.has_char() && candidates.find_first(handed_host.c_str()) >= 0 && handed.get_length() >= 17) {
    smart_pointer<user> adopted = m_pdepartment->new_user();
    signer.m_puser = adopted;
    // Filed under both the handing host and the chosen server, which may differ, so a lookup by
    // either name finds the session.
    adopted->m_sessids.set(handed_host.c_str(), handed);
    adopted->m_sessids.set(server.c_str(), handed);
    adopted->m_sessid = handed;
    adopted->m_session_server = server;
    property_set options;
    options["user"] = var(static_cast<::object*>(adopted.get()));
    const string answer =
        m_pdepartment->http_get("https://" + m_pdepartment->m_account_server_host + "/api/account/get_basic_info", options);
    // The login stays empty when the answer is empty, doesn't load, lacks a root or throws while
    // being parsed; each case means the session is not adopted.
    string login;
    try {
      smart_pointer<xml::document> document(adopt_new(new xml::document(app)));
      if (answer.has_char() && document->load(answer) && document->get_root() != nullptr)
        document->get_root()->get_attribute("login", login);
    } catch (...) {
      login = string();
    }
    // The '@' must have something before it: "a@b" finds it at 1 and passes, while "@b" finds it
    // at 0 and fails, as does a login without one.
    if (login.find('@') > 0) {
      adopted->m_login = login;
      m_puser = adopted;
      return m_puser;
    }
  }

  // A fresh user replaces the one tried above, so a session that was not confirmed doesn't travel
  // into the credential sign-in.
  smart_pointer<user> asking = m_pdepartment->new_user();
  signer.m_puser = asking;
  if (sessid != nullptr && string(sessid).get_length() >= 17) asking->m_sessids.set(server.c_str(), string(sessid));
  signer.m_host = server;
  string result;
  string login;
  string password;
  const string realm = m_pdepartment->m_sign_in_realm;
  ask_credentials(app, result, requesting_server, login, password, realm.c_str(), realm.c_str(), m_interactive != 0);
  if (result != "ok") {
    signer.m_puser.release();
    m_puser.release();
    // Wiped here because both the throw and the return below skip the wipe at the end of the
    // function.
    quelm::wipe_text(password);
    if (result == "cancel") throw cancel_exception(app, cancel_exception::login_canceled);
    return smart_pointer<user>();
  }
  // An "ok" with an empty login or password starts no sign-in; the result is then null, and
  // failed_without_answer() stays false.
  if (login.has_char() && password.has_char()) {
    signer.m_login = login;
    quelm::wipe_text(signer.m_password);
    signer.m_password = password;
    // The signer lives as long as this object, so a passhash from an earlier call could otherwise
    // stand beside the new password.
    quelm::wipe_text(signer.m_passhash);
    // Set before run(), since the result comes back through on_login_result. run() is called
    // directly, so the sign-in takes place on this thread.
    signer.m_pcallback = this;
    signer.run();
    // The signer's flag counts only when no user came out.
    m_without_answer = m_puser.is_null() && signer.m_without_answer;
    if (m_puser.is_set()) {
      // Credentials are stored only after they produced a user.
      set_cred(app, login.c_str(), password.c_str(), realm.c_str());
      set_cred_status(app, true, realm.c_str());
    } else {
      set_cred_status(app, false, realm.c_str());
    }
  }
  quelm::wipe_text(password);
  // The signer's copy would otherwise outlive this call.
  quelm::wipe_text(signer.m_password);
  return m_puser;
}

// ---- the department's sign-in thread ----------------------------------------------------------

create_user_thread::create_user_thread(quelm::application* app, vantorp* department)
    : object(app), ::thread(app), m_completion(app), m_pdepartment(department) {}

create_user_thread::~create_user_thread() = default;

int32 create_user_thread::run() {
  MSG message{};
  // Peeking makes the system create this thread's message queue, which AttachThreadInput needs;
  // PM_NOREMOVE leaves any message in place.
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  // Threads here keep their own input; the call answers failure and changes nothing.
  AttachThreadInput(GetCurrentThreadId(), 0, FALSE);
  bool signed_in = false;
  // An exception counts as not signed in and must not leave run(), or the completion event would
  // stay unset and its waiters blocked.
  try {
    signed_in = m_pdepartment->login(m_requesting_server.has_char() ? m_requesting_server.c_str() : nullptr);
  } catch (...) {
    signed_in = false;
  }
  if (signed_in) {
    smart_pointer<user> current = m_pdepartment->current_user();
    // A signed-in user whose notify_session() fails is taken back out of the department. The cast
    // gives the null a user pointer type for the call.
    if (current.is_set() && !current->notify_session()) m_pdepartment->set_user(static_cast<user*>(nullptr));
  }
  // Set after the department's user is settled, so a waiter wakes to the final state. The
  // department is told last, and no member is used after that call.
  m_completion.set_event();
  m_pdepartment->on_create_user_thread_end(this);
  return 0;
}

}  // namespace vantorp
