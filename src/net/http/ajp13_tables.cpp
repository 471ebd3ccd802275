// The AJP13 code tables as the protocol numbers them.
#include "net/http/ajp13_tables.h"

namespace sockets {

// Fills the four maps the AJP13 sockets look codes up in. Request methods, headers and attributes
// map from code to name, as they are decoded; response headers map from name to code, as they are
// encoded. Codes follow from array positions, so reordering an array changes the protocol numbers.
ajp13_code_tables::ajp13_code_tables() {
  const char* const methods[] = {"OPTIONS",  "GET",     "HEAD",        "POST",     "PUT",        "DELETE",
                                 "TRACE",    "PROPFIND", "PROPPATCH",  "MKCOL",    "COPY",       "MOVE",
                                 "LOCK",     "UNLOCK",  "ACL",         "REPORT",   "VERSION_CONTROL", "CHECKIN",
                                 "CHECKOUT", "UNCHECKOUT", "SEARCH",   "MKWORKSPACE", "UPDATE",  "LABEL",
                                 "MERGE",    "BASELINE_CONTROL", "MKACTIVITY"};
  // Codes start at 1, so GET at index 1 gets code 2.
  for (int i = 0; i < 27; ++i) method_names[i + 1] = methods[i];
  const char* const headers[] = {"accept", "accept-charset", "accept-encoding", "accept-language", "authorization",
                                 "connection", "content-type", "content-length", "cookie", "cookie2", "host",
                                 "pragma", "referer", "user-agent"};
  // Index 7, content-length, gets 0xA008.
  for (int i = 0; i < 14; ++i) header_names[0xA001 + i] = headers[i];
  const char* const attributes[] = {"context", "servlet_path", "remote_user", "auth_type", "query_string",
                                    "route", "ssl_cert", "ssl_cipher", "ssl_session"};
  for (int i = 0; i < 9; ++i) attribute_names[i + 1] = attributes[i];
  // Code 10 is left out because forward_request reads that attribute's name from the packet
  // itself.
  attribute_names[11] = "ssl_key_size";
  attribute_names[12] = "secret";
  attribute_names[13] = "stored_method";
  const char* const response_headers[] = {"content-type", "content-language", "content-length", "date",
                                          "last-modified", "location", "set-cookie", "set-cookie2",
                                          "servlet-engine", "status", "www-authenticate"};
  // Names are matched exactly as spelled here, in lower case; others are sent as text.
  for (int i = 0; i < 11; ++i) response_header_codes[response_headers[i]] = 0xA001 + i;
}

}  // namespace sockets
