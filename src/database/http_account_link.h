// The settings store's way to the account service over the framework's HTTP client: the signed-in
// user of the application's session, the configured API host, and GETs through the application's
// HTTP face with that user attached.
#pragma once

#include "database/account_link.h"

namespace quelm {
class application;
}

namespace database {

class http_account_link : public account_link {
public:
  explicit http_account_link(quelm::application* app) : m_app(app) {}

  bool signed_in_user(string& user, bool interactive) override;
  string api_base() override;
  // The API host is configuration: nothing is chosen, so nothing is forgotten.
  void forget_api_host() override {}
  bool get(const string& url, const string& user, string& answer, int& status) override;

private:
  quelm::application* m_app;
};

}  // namespace database
