// The HTTP message model.
#include "net/http/message.h"

#include "net/http/url.h"

#include <climits>
#include <cstring>

#include "text/escape.h"
#include "text/parse/msvc_runtime.h"

namespace http {

// Holds the header fields, attributes, cookies and bodies of requests and responses, and fills a
// request's form from its URI and body. Both classes build on transaction, and their clear
// functions run its clear first. parse_form reads request_uri, method, headers and body, so these
// have to be in place before it is called. The key table is a function-local static, which C++
// builds once, even when several threads make the first call together.
const known_ids& make_ids() {
  static const known_ids table;
  return table;
}

transaction::transaction(quelm::application* app) : ::object(app), cookies(app) {}

transaction::transaction(const transaction& other)
    : ::object(other), headers(other.headers), attributes(other.attributes), cookies(other.get_app()) {}

transaction& transaction::operator=(const transaction& other) {
  if (this == &other) return *this;
  ::object::operator=(other);
  headers = other.headers;
  attributes = other.attributes;
  cookies = other.cookies;
  text = other.text;
  return *this;
}

void transaction::clear() {
  attributes.remove_all();
  headers.remove_all();
  cookies.remove_all();
}

// A member found under the set name but still new counts as absent when there is a received name
// to try. The lookups use find rather than the subscript, so the function can stay const.
string transaction::header_text(const char* set, const char* received) const {
  const property* found = headers.find(set);
  if ((found == nullptr || found->get_value().is_new()) && received != nullptr) found = headers.find(received);
  return found != nullptr ? found->get_string() : string();
}

int transaction::content_length() {
  const string value = headers["content-length"].get_string();
  bool overflow = false;
  const int64 n = msvc::strtoi64(value.c_str(), nullptr, 10, overflow);
  // The comparison is made in 64 bits, before the narrowing cast: 3000000000 becomes INT_MAX here,
  // where the cast alone would make it negative.
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

void transaction::set_content_length(uint32 length) { headers["content-length"] = length; }

void transaction::add_set_cookie(const char* value) { cookies.parse_set_cookie(value); }

// object is a virtual base, so the most derived class constructs it: for a request the initialiser
// here runs, and the one in transaction's constructor is skipped.
request::request(quelm::application* app) : ::object(app), transaction(app), body(app), form(app) {}

request::request(const request& other)
    : ::object(other), transaction(other), body(other.body), text2(other.text2), form(other.get_app()) {}

void request::clear() {
  transaction::clear();
  form.clear();
  body.set_length(0);
}

void request::write(const void* data, memsize count) { body.write(data, count); }

void request::discard_body() { body.set_size_locked(0); }

void request::parse_form() {
  const known_ids& k = ids();
  form.clear();
  query_string = url::get_query(request_uri.c_str());
  attributes[k.query_string] = query_string;
  form.query_set.parse_url_query(query_string.c_str());
  // The combined set starts as the query arguments, before the PUT return, so a PUT request still
  // has its query there. For other methods the body's set is merged into it afterwards.
  form.combined_set = form.query_set;
  const property* referer = headers.find(k.referer);
  // The attribute is written only when the header came; without one, no referer attribute is made
  // here.
  if (referer != nullptr) attributes[k.http_referer] = referer->get_value();
  if (method == k.put) return;
  if (body.get_length() != 0) form.parse_body(body, headers[k.content_type].get_string().c_str());
  form.combined_set.merge(form.body_set);
}

response::response(quelm::application* app) : ::object(app), transaction(app), body(app) {}

response::response(const response& other) : ::object(other), transaction(other), body(other.body) {}

response& response::operator=(const response& other) {
  if (this == &other) return *this;
  body = other.body;
  transaction::operator=(other);
  return *this;
}

void response::clear() {
  transaction::clear();
  body.set_length(0);
}

string escape_xml(const char* text) { return markup_escape(text, markup_text); }

}  // namespace http
