// The request record and the status text.
#include "net/http/http_signal.h"

#include "net/http/cookies.h"
#include "net/http/http_system.h"

namespace http {

// Builds the request record, with its base and its body on the same application, and words the
// outcome of a finished request as one line from its property set.
signal::signal(quelm::application* app) : ::signal_details(app), body(app) {}

signal::~signal() = default;

string status_text(property_set& set) {
  const property* status_property = set.find("get_status");
  // A set without get_status counts as 0 and so gets the unknown-error text.
  const int status = status_property != nullptr ? status_property->get_value().int32() : 0;
  string text;
  switch (status) {
    case 1: text = "OK: "; break;
    case 2: text = "ERROR: HTTP_CONNECTION_ERROR: Connection Time Out"; break;
    case 3: text = "ERROR: HTTP_CONNECTION_ERROR: Timed Out"; break;
    case status_refused: text = "ERROR: HTTP_CONNECTION_ERROR: Connection Refused"; break;
    case 0: text = "ERROR: HTTP_CONNECTION_ERROR: Unknown error, "; break;
    // The number of an unlisted status does not reach the text.
    default: text = "ERROR: HTTP_CONNECTION_ERROR: "; break;
  }
  if (text.has_char()) text += ", ";
  string code;
  string reason;
  // The type is tested before propset() is called; with get_attrs absent or of another type, code
  // and reason stay empty and both labels are still written.
  if (property* attrs = set.find("get_attrs"); attrs != nullptr && attrs->get_value().get_type() == var::type_propset) {
    property_set& a = attrs->propset();
    if (const property* p = a.find("http_status_code")) code = p->get_string();
    if (const property* p = a.find("http_status")) reason = p->get_string();
  }
  text += "HTTP_STATUS_CODE: " + code;
  text += ", HTTP_STATUS: \"" + reason + "\"";
  return text;
}

}  // namespace http
