// Stored or asked credentials for a realm.
#include "quelm/credentials.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "account/interactive.h"
#include "platform/services/credentials.h"
#include "platform/services/secret_store.h"
#include "quelm/application.h"
#include "quelm/session.h"

namespace quelm {

namespace {

// Answers a connection's request for a user name, password and domain. The handle leads through a
// mutex-guarded map to its application, the secret store is searched for the realm, and the user
// is asked only when the stored name or password is empty. A handle must be registered before its
// callback runs, or the callback answers 0. Texts handed out are malloc copies, which
// free_credential_text wipes and frees.
std::mutex g_connection_lock;
// Built on first use, so a registration made during static initialisation already finds a map. The
// map has no lock of its own: hold g_connection_lock around each use.
std::map<void*, application*>& connection_map() {
  static std::map<void*, application*> map;
  return map;
}

// The extra byte holds the terminator. It must stay a malloc block because free_credential_text
// releases it with free; a failed allocation gives null.
char* credential_copy(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

}  // namespace

// Registering a handle again replaces its application. The map keeps a bare pointer, so unregister
// the handle before the application goes away.
void register_connection_handle(void* handle, application* app) {
  const std::lock_guard<std::mutex> hold(g_connection_lock);
  connection_map()[handle] = app;
}

void unregister_connection_handle(void* handle) {
  const std::lock_guard<std::mutex> hold(g_connection_lock);
  connection_map().erase(handle);
}

application* find_connection_application(void* handle) {
  const std::lock_guard<std::mutex> hold(g_connection_lock);
  const auto found = connection_map().find(handle);
  return found == connection_map().end() ? nullptr : found->second;
}

void wipe_text(string& text) {
  if (!text.is_empty()) platform::secure_wipe(text.get_buffer(text.get_length()), static_cast<std::size_t>(text.get_length()));
  text = "";
}

void free_credential_text(char* text) {
  if (text == nullptr) return;
  platform::secure_wipe(text, std::strlen(text));
  std::free(text);
}

bool ask_credentials(application* app, const char* title, string& user_name, string& password) {
  const string account;
  if (app != nullptr && app->request_credentials(title != nullptr ? title : "", account.c_str(), user_name, password, true))
    return true;
  // A failed prompt may still have filled in part of the password; the user name is left as it is.
  wipe_text(password);
  return false;
}

bool application::request_credentials(const char* title, const char* prompt, string& user_name, string& password,
                                      bool ask, ::user::interactive* handler) {
  // A session's application does the asking for the others. The comparison with this ends the
  // forwarding when the session is the application itself.
  application* session_app = get_session();
  if (session_app != nullptr && session_app != this)
    return session_app->request_credentials(title, prompt, user_name, password, ask, handler);
  return ::user::interactive::request_credentials(title, prompt, user_name, password, ask, handler);
}

bool application::on_credentials_request(const char* title, const char* prompt, string& user_name, string& password) {
  std::string name = user_name.c_str();
  std::vector<char> typed(1024, '\0');
  const DWORD outcome = platform::prompt_for_credentials(title, prompt, name, typed.data(), typed.size());
  const bool answered = outcome == NO_ERROR;
  if (answered) {
    user_name = string(name);
    password = string(typed.data());
  }
  // Wiped after a failed prompt too, since typed characters may remain in the buffer.
  platform::secure_wipe(typed.data(), typed.size());
  // Callers tell a user who cancelled (ERROR_CANCELLED) from nobody to ask.
  if (!answered) SetLastError(outcome);
  return answered;
}

bool store_credentials(const char* realm, const char* user_name, const char* password) {
  return platform::secret_store_save(realm, user_name, password) == NO_ERROR;
}

bool remove_stored_credentials(const char* realm) { return platform::secret_store_remove(realm) == NO_ERROR; }

int credential_callback(void* handle, char** user_out, char** password_out, char** domain_out, const char* realm,
                        void* reserved) {
  (void)reserved;
  // Cleared before the first return, so a caller who gets 0 finds null and not stale pointers.
  for (char** out : {user_out, password_out, domain_out})
    if (out != nullptr) *out = nullptr;
  application* app = find_connection_application(handle);
  if (app == nullptr) return 0;
  const std::string realm_text = realm != nullptr ? realm : "";
  const std::string title = "Enter Credentials for : " + realm_text;
  std::string stored_user;
  std::vector<char> stored_password(1024, '\0');
  const bool stored = platform::secret_store_find(realm_text.c_str(), stored_user, stored_password.data(),
                                                  stored_password.size()) == NO_ERROR;
  string user_name(stored ? stored_user.c_str() : "");
  string password(stored ? stored_password.data() : "");
  platform::secure_wipe(stored_password.data(), stored_password.size());

  // A stored name without a password still leads to the prompt, with that name passed along.
  if (user_name.is_empty() || password.is_empty()) {
    if (!ask_credentials(app, title.c_str(), user_name, password)) return 0;
  }
  std::string whole = user_name.c_str();
  std::string domain;
  // Only the first slash splits: "corp/sales/alice" gives the domain "corp" and the user
  // "sales/alice", while "/alice" leaves the domain null.
  const std::size_t slash = whole.find('/');
  if (slash != std::string::npos) {
    domain = whole.substr(0, slash);
    whole = whole.substr(slash + 1);
  }
  if (user_out != nullptr) *user_out = credential_copy(whole.c_str(), whole.size());
  if (domain_out != nullptr && !domain.empty()) *domain_out = credential_copy(domain.c_str(), domain.size());
  if (password_out != nullptr)
    *password_out = credential_copy(password.c_str(), static_cast<std::size_t>(password.get_length()));
  wipe_text(password);
  return 1;
}

}  // namespace quelm
