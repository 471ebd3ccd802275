// SIP messages as the SIP sockets fill and send them: header fields, attributes (the first line's
// values and what is derived from them, the "server variables"), cookies, and for requests a body
// and the form of query and posted variables.
#pragma once

#include "net/http/cookies.h"
#include "net/http/form.h"
#include "object_model/object.h"
#include "streams/memory_file.h"
#include "text/id.h"
#include "text/string.h"
#include "values/property_set.h"

namespace sip {

class transaction : virtual public ::object {
public:
  explicit transaction(quelm::application* app = nullptr);
  transaction(const transaction& other);
  transaction& operator=(const transaction& other);
  ~transaction() override = default;

  // Empties headers and attributes and releases every cookie.
  virtual void clear();

  // The entry of that name, added unset when missing.
  property& header(const id& name) { return headers[name]; }
  property& attribute(const id& name) { return attributes[name]; }

  // Header names compare without regard to letter case, as the protocol has it: a header received
  // as "host" is the one `host` reads and `set_host` replaces. A getter adds the header (unset,
  // under the spelling below) when it is missing.
  string user_agent() { return header_text("User-Agent"); }
  void set_user_agent(const string& v) { set_header_text("User-Agent", v); }
  string referer() { return header_text("Referer"); }
  void set_referer(const string& v) { set_header_text("Referer", v); }
  string pragma() { return header_text("Pragma"); }
  void set_pragma(const string& v) { set_header_text("Pragma", v); }
  string host() { return header_text("Host"); }
  void set_host(const string& v) { set_header_text("Host", v); }
  string content_type() { return header_text("content-type"); }
  void set_content_type(const string& v) { set_header_text("content-type", v); }
  string connection() { return header_text("connection"); }
  void set_connection(const string& v) { set_header_text("connection", v); }
  string accept_language() { return header_text("Accept-Language"); }
  void set_accept_language(const string& v) { set_header_text("Accept-Language", v); }
  string accept_encoding() { return header_text("Accept-Encoding"); }
  void set_accept_encoding(const string& v) { set_header_text("Accept-Encoding", v); }
  string accept_charset() { return header_text("Accept-Charset"); }
  void set_accept_charset(const string& v) { set_header_text("Accept-Charset", v); }
  string accept() { return header_text("accept"); }
  void set_accept(const string& v) { set_header_text("accept", v); }
  // The C library's decimal reading of the field ("12abc" is 12, no digits 0).
  long content_length();
  // Stored as a 64-bit number.
  void set_content_length(int length);

  // The header whose name equals the text, letters folded; null when there is none.
  property* find_header(const char* name);

  property_set headers;
  property_set attributes;
  http::cookies cookies;

protected:
  // The header found by find_header, else a new unset one under this spelling.
  property& header_ci(const char* name);

private:
  string header_text(const char* name) { return header_ci(name).get_string(); }
  void set_header_text(const char* name, const string& value) { header_ci(name) = value; }
};

class request : virtual public transaction {
public:
  explicit request(quelm::application* app = nullptr);
  // The transaction and the body; the form starts empty.
  request(const request& other);
  request& operator=(const request&) = delete;

  void clear() override;
  // The query string and its variables from "request_uri", the host and referer copies, the posted
  // variables from the body, and the combined request variables.
  void analyse_server_variables();
  void add_cookie(http::cookie* c);

  memory_file body;
  http::form form;
};

class response : virtual public transaction {
public:
  explicit response(quelm::application* app = nullptr);
  response(const response& other);
  response& operator=(const response& other);

  void clear() override;

  memory_file body;
};

}  // namespace sip
