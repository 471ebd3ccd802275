// Settings reads and sends over the HTTP client.
#include "database/http_account_link.h"

#include "net/http/http_application.h"
#include "net/http/http_system.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "values/property_set.h"

namespace database {

namespace {

::vantorp::vantorp* account_of(quelm::application* app) {
  // Answers null when there is no application or no session, so callers test one pointer for both
  // cases.
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  return s != nullptr ? s->m_paccount.get() : nullptr;
}

}  // namespace

bool http_account_link::signed_in_user(string& user, bool interactive) {
  ::vantorp::vantorp* account = account_of(m_app);
  ::vantorp::user* current = account != nullptr ? account->get_user(interactive, nullptr) : nullptr;
  // A user with an empty login counts as not signed in, and the caller's text stays unchanged.
  if (current == nullptr || current->m_login.is_empty()) return false;
  user = current->m_login;
  return true;
}

string http_account_link::api_base() {
  http::system* client = http::system_of(m_app);
  // Without an HTTP client the base is empty text, which callers must check before building a URL
  // on it.
  if (client == nullptr) return string();
  return client->m_api_scheme + "://" + client->m_api_host;
}

// The answer is cleared and the status set to -1 first, so early exits leave no stale result. True
// means only that the request recorded a status, whatever its value; callers must still look at
// it.
bool http_account_link::get(const string& url, const string& user, string& answer, int& status) {
  answer.clear();
  status = -1;
  http::application* face = m_app != nullptr ? m_app->http_application() : nullptr;
  if (face == nullptr) return false;
  property_set set;
  ::vantorp::vantorp* account = account_of(m_app);
  ::vantorp::user* current = account != nullptr ? account->get_user(false, nullptr) : nullptr;
  // The request goes as the user the store asked for, and only while that user is signed in.
  if (current == nullptr || !(current->m_login == user)) return false;
  // The set works both ways: it carries the user into the request and brings get_status back out.
  set["user"] = var(static_cast<::object*>(current));
  face->get(url, answer, set);
  const property* outcome = set.find("get_status");
  if (outcome == nullptr) return false;
  status = static_cast<int>(outcome->get_value().int64());
  return true;
}

}  // namespace database
