// A request as a message record: URL, options, POST fields, headers, cookies, user and version
// in; status, body, the response headers and a success flag back. And the one-line status text
// of a finished request.
#pragma once

#include "multithreading/signal_details.h"
#include "object_model/memory/memory.h"
#include "values/property_set.h"

namespace vantorp {
class user;
}

namespace http {

class cookies;

class signal : public ::signal_details {
public:
  explicit signal(quelm::application* app = nullptr);
  ~signal() override;

  ::memory body;
  int32 status = 0;
  string url;
  property_set post;
  property_set headers;
  property_set options;
  cookies* cookie_list = nullptr;
  ::vantorp::user* user = nullptr;
  string version;
  // True once the request ran and answered 200.
  bool result = false;
};

// "OK: , HTTP_STATUS_CODE: 200, HTTP_STATUS: \"OK\"" and its error forms, from "get_status" and
// the "get_attrs" set of a finished request.
string status_text(property_set& set);

}  // namespace http
