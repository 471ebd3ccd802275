// What requests and responses of every HTTP exchange carry: header fields, attributes of the
// request or status line, cookies and bodies.
#pragma once

#include "net/http/cookies.h"
#include "net/http/form.h"
#include "net/http/http_ostream.h"
#include "object_model/object.h"
#include "streams/memory_file.h"
#include "text/id.h"
#include "text/string.h"
#include "values/property_set.h"

namespace http {

class transaction : virtual public ::object {
public:
  explicit transaction(quelm::application* app = nullptr);
  // Headers and attributes; no cookies, no text.
  transaction(const transaction& other);
  transaction& operator=(const transaction& other);
  ~transaction() override = default;

  virtual void clear();

  // Header accessors. Received headers are stored under lower-case names ("user-agent", "host":
  // the socket layer lower-cases every received name), while the setters below store the names
  // as written here ("User-Agent", "Host"), and the two keys are distinct members of headers.
  // So a getter reads the name as its setter writes it when the message has it, else the
  // received lower-case name, and gives "" when neither is there; it adds no member. Code that
  // reads headers directly reads received ones by their lower-case names.
  string user_agent() const { return header_text("User-Agent", "user-agent"); }
  void set_user_agent(const string& v) { headers["User-Agent"] = v; }
  string referer() const { return header_text("Referer", "referer"); }
  void set_referer(const string& v) { headers["Referer"] = v; }
  string pragma() const { return header_text("Pragma", "pragma"); }
  void set_pragma(const string& v) { headers["Pragma"] = v; }
  string host() const { return header_text("Host", "host"); }
  void set_host(const string& v) { headers["Host"] = v; }
  string accept_language() const { return header_text("Accept-Language", "accept-language"); }
  void set_accept_language(const string& v) { headers["Accept-Language"] = v; }
  string accept_encoding() const { return header_text("Accept-Encoding", "accept-encoding"); }
  void set_accept_encoding(const string& v) { headers["Accept-Encoding"] = v; }
  string accept_charset() const { return header_text("Accept-Charset", "accept-charset"); }
  void set_accept_charset(const string& v) { headers["Accept-Charset"] = v; }
  string content_type() const { return header_text("content-type", nullptr); }
  void set_content_type(const string& v) { headers["content-type"] = v; }
  string connection() const { return header_text("connection", nullptr); }
  void set_connection(const string& v) { headers["connection"] = v; }
  string accept() const { return header_text("accept", nullptr); }
  void set_accept(const string& v) { headers["accept"] = v; }

  // The C library's decimal reading of the field, saturated to 32 bits; 0 when absent.
  int content_length();
  void set_content_length(uint32 length);
  void add_set_cookie(const char* value);

  property_set headers;
  property_set attributes;
  http::cookies cookies;
  string text;

private:
  // The set name's text, else the received one's (received: null when the two are one name).
  string header_text(const char* set, const char* received) const;
};

class request : public transaction {
public:
  explicit request(quelm::application* app = nullptr);
  request(const request& other);
  request& operator=(const request&) = delete;

  void clear() override;
  void write(const void* data, memsize count);
  void discard_body();
  // The query arguments and the decoded body into form; a PUT body is left to its handler.
  void parse_form();

  string request_uri;
  string query_string;
  string request_host;
  id method;
  memory_file body;
  http::ostream body_stream{&body};
  string text2;
  http::form form;
};

class response : public transaction {
public:
  explicit response(quelm::application* app = nullptr);
  response(const response& other);
  response& operator=(const response& other);

  void clear() override;

  memory_file body;
  http::ostream body_stream{&body};
  // When set, the file's content is sent as the body in place of body.
  string body_file_path;
};

// The keys of headers and attributes the HTTP layer reads on every message, interned and hashed
// once.
struct known_ids {
  hashed_id remote_addr{"remote_addr"}, http_method{"http_method"}, https{"https"}, http_protocol{"http_protocol"},
      request_uri{"request_uri"}, http_version{"http_version"}, http_status_code{"http_status_code"},
      http_status{"http_status"}, http_host{"http_host"}, query_string{"query_string"}, http_referer{"http_referer"};
  hashed_id host{"host"}, content_length{"content-length"}, content_type{"content-type"}, connection{"connection"},
      cookie{"cookie"}, referer{"referer"}, accept_encoding{"accept-encoding"}, content_encoding{"content-encoding"},
      user_agent{"user-agent"}, from{"from"}, accept_language{"accept-language"}, expect{"expect"},
      transfer_encoding{"transfer-encoding"}, accept_ranges{"accept-ranges"}, last_modified{"last-modified"};
  hashed_id get{"get"}, head{"head"}, put{"put"};
};
// The table, made at the first call (make_ids). Inline: a request asks for it some sixty times,
// and each call then costs the check of its guard only.
const known_ids& make_ids();
[[gnu::always_inline]] inline const known_ids& ids() {
  static const known_ids& table = make_ids();
  return table;
}

// "<", ">" and "&" as entities; quotes pass unchanged.
string escape_xml(const char* text);

}  // namespace http
