// The SIP message model.
#include "net/sip/message.h"

#include "net/http/message_grammar.h"
#include "net/http/url.h"
#include "text/parse/msvc_runtime.h"
#include "text/str.h"

namespace sip {

// Holds the data of SIP messages: header fields, attributes and cookies in a shared base, to which
// requests add a body and a form, and responses a body. Header access by fixed name goes through
// one case-blind search, which a getter or setter falls back from by adding an entry. A request's
// derived attributes and form variables are filled only when analyse_server_variables runs, so
// headers and body must be in place before it.
transaction::transaction(quelm::application* app) : ::object(app), cookies(app) {}

transaction::transaction(const transaction& other)
    : ::object(other), headers(other.headers), attributes(other.attributes), cookies(other.cookies) {}

transaction& transaction::operator=(const transaction& other) {
  if (this == &other) return *this;
  headers = other.headers;
  attributes = other.attributes;
  cookies = other.cookies;
  return *this;
}

void transaction::clear() {
  headers.remove_all();
  attributes.remove_all();
  cookies.remove_all();
}

// Walks the set entry by entry and returns the first match. Unlike header_ci it adds nothing, so
// it can test whether a header was given.
property* transaction::find_header(const char* name) {
  const std::string_view wanted(name);
  for (auto* p = headers.get_first_assoc(); p != nullptr; p = headers.get_next(p))
    if (str::iequals(p->name().to_string().view(), wanted)) return p;
  return nullptr;
}

property& transaction::header_ci(const char* name) {
  property* p = find_header(name);
  // An existing entry keeps the spelling it came with: after "HOST" was received, set_host changes
  // that entry and adds no "Host" beside it.
  return p != nullptr ? *p : headers[name];
}

long transaction::content_length() {
  const property* p = find_header("content-length");
  if (p == nullptr) {
    // Adds the field unset, as the text getters do. The socket's writer skips entries that are
    // still new, so asking for the length sends no empty header.
    headers["content-length"];
    return 0;
  }
  bool overflow = false;
  return msvc::strtoi64(p->get_string().c_str(), nullptr, 10, overflow);
}

void transaction::set_content_length(int length) { header_ci("content-length") = static_cast<::int64>(length); }

request::request(quelm::application* app) : ::object(app), transaction(app), body(app), form(app) {}

request::request(const request& other)
    : ::object(other), transaction(other), body(other.body), form(other.get_app()) {}

void request::clear() {
  transaction::clear();
  form.clear();
  body.set_length(0);
}

void request::add_cookie(http::cookie* c) { cookies.add(c); }

void request::analyse_server_variables() {
  const property* uri = attributes.find("request_uri");
  // Looked up with find, so a missing request line adds no attribute, and the query variables stay
  // as they were.
  if (uri != nullptr && !uri->is_new()) {
    const string query = url::get_query(uri->get_string().c_str());
    attributes["query_string"] = query;
    form.query_set.parse_url_query(query.c_str());
  }
  attributes["http_host"] = header_ci("host").get_value();
  attributes["http_referer"] = header_ci("referer").get_value();
  if (body.get_size() > 0) form.parse_body(body, content_type().c_str());
  // The combined set takes in the query and body sets as they are now, so both must be parsed
  // first.
  form.combined_set.merge(form.query_set);
  form.combined_set.merge(form.body_set);
}

response::response(quelm::application* app) : ::object(app), transaction(app), body(app) {}

response::response(const response& other) : ::object(other), transaction(other), body(other.body) {}

response& response::operator=(const response& other) {
  if (this == &other) return *this;
  // Copies headers, attributes and cookies; the body is this class's own part and follows
  // separately.
  transaction::operator=(other);
  body = other.body;
  return *this;
}

void response::clear() {
  transaction::clear();
  body.set_length(0);
}

}  // namespace sip
