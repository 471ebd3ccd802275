// Parsing and writing of cookie headers.
#include "net/http/cookies.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "text/str.h"
#include "values/datetime.h"

namespace http {

cookies::~cookies() = default;

namespace {

// NUL is not among these characters, so the loops that skip spaces stop at the end of the text.
bool cookie_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An attribute name, in any case of its ASCII letters (RFC 6265 5.2): a "Secure" or "Domain"
// written by a server is what the jar's matching relies on.
bool segment_is(const char* p, strsize length, const char* text) {
  // The segment lies inside the header text without a NUL of its own, so its length goes along.
  return str::iequals(std::string_view(p, static_cast<std::size_t>(length)), text);
}

}  // namespace

// The virtual base is copied by name here. A field added to the class must be added to this list
// and to operator= too, or copies lose it.
cookie::cookie(const cookie& other)
    : ::object(other),
      name(other.name),
      name_low(other.name_low),
      value(other.value),
      expires(other.expires),
      path(other.path),
      domain(other.domain),
      secure(other.secure) {}

// Copies the cookie's own fields; the ::object base of the target keeps its state.
cookie& cookie::operator=(const cookie& other) {
  if (this == &other) return *this;
  name = other.name;
  name_low = other.name_low;
  value = other.value;
  expires = other.expires;
  path = other.path;
  domain = other.domain;
  secure = other.secure;
  return *this;
}

// A cookie "a" with value "1", path "/" and secure set gives "a=1; path=/; secure"; empty
// attributes leave no trace.
string cookie::get_cookie_string() const {
  string out = name;
  out += "=";
  out += value.get_string();
  if (!expires.is_empty()) out += "; expires=" + expires;
  if (!path.is_empty()) out += "; path=" + path;
  if (!domain.is_empty()) out += "; domain=" + domain;
  if (secure) out += "; secure";
  return out;
}

// Does not look for a cookie of the same name; the callers search first.
cookie& cookies::append(const char* name) {
  cookie* c = adopt_new(new cookie);
  c->name = name;
  c->name_low = name;
  add(c);
  return *c;
}

// Cuts the text at each ';' and skips spaces in front of a name, not behind a value. "a=1; b"
// gives "a" with value "1" and "b" with an empty value.
void cookies::parse_cookie_header(const char* text) {
  if (text == nullptr) return;
  const char* cursor = text;
  for (;;) {
    while (cookie_space(*cursor)) ++cursor;
    if (*cursor == 0) return;
    const char* semicolon = std::strchr(cursor, ';');
    const char* end = semicolon != nullptr ? semicolon : cursor + std::strlen(cursor);
    // The search stops at the segment's end, so in "a; b=2" the '=' of "b" is not taken for "a".
    // The first '=' splits: "a=b=c" has the value "b=c".
    const char* equals = static_cast<const char*>(std::memchr(cursor, '=', static_cast<std::size_t>(end - cursor)));
    cookie* c = adopt_new(new cookie);
    const char* name_end = equals != nullptr ? equals : end;
    c->name = string(cursor, name_end - cursor);
    c->name_low = string(cursor, name_end - cursor).lowered();
    c->value = equals != nullptr ? string(equals + 1, end - equals - 1) : string();
    add(c);
    if (semicolon == nullptr) return;
    cursor = semicolon + 1;
  }
}

void cookies::parse_set_cookie(const char* text) {
  if (text == nullptr) return;
  const char* segment = text;
  const char* end = std::strchr(segment, ';');
  if (end == nullptr) end = segment + std::strlen(segment);
  const char* equals = static_cast<const char*>(std::memchr(segment, '=', static_cast<std::size_t>(end - segment)));
  // Without a '=' in the first segment there is no cookie, and the list stays as it was.
  if (equals == nullptr) return;
  cookie* c = adopt_new(new cookie);
  c->name = string(segment, equals - segment);
  c->name_low = string(segment, equals - segment).lowered();
  c->value = string(equals + 1, end - equals - 1);
  // Here end stands on a ';' or on the closing NUL, and each pass moves it to the end of the next
  // segment. Empty segments match nothing, so "a=1; ; path=/;" still yields the path.
  while (*end == ';') {
    segment = end + 1;
    while (cookie_space(*segment)) ++segment;
    end = std::strchr(segment, ';');
    if (end == nullptr) end = segment + std::strlen(segment);
    equals = static_cast<const char*>(std::memchr(segment, '=', static_cast<std::size_t>(end - segment)));
    if (equals != nullptr) {
      // The value is kept as written, quotes and trailing spaces included. Attributes other than
      // these three are passed over.
      const string attribute_value(equals + 1, end - equals - 1);
      if (segment_is(segment, equals - segment, "expires")) c->expires = attribute_value;
      else if (segment_is(segment, equals - segment, "domain")) c->domain = attribute_value;
      else if (segment_is(segment, equals - segment, "path")) c->path = attribute_value;
    } else if (segment_is(segment, end - segment, "secure")) {
      c->secure = true;
    }
  }
  // A cookie of the same name, compared with case, is replaced at its index, so the order of the
  // list holds.
  const int found = find(c->name.c_str());
  if (found < 0) add(c);
  else this->element_at(found) = c;
}

string cookie_expiry_text(long long seconds) {
  // 0 stands for now.
  if (seconds == 0) seconds = static_cast<long long>(std::time(nullptr));
  return datetime::http_date_text(datetime::time(seconds), datetime::http_date::cookie_expiry);
}

string cookies::set_cookie(const char* name, const var& value, int expiry, const char* path, const char* domain,
                           bool secure) {
  string out = name != nullptr ? name : "";
  out += "=";
  out += value.get_string();
  out += "; ";
  if (expiry != 0) {
    // A positive expiry is a point in time, not a lifetime: 3600 means one hour after the start of
    // 1970.
    const long long when = expiry > 0 ? expiry : static_cast<long long>(std::time(nullptr));
    out += "expires=" + cookie_expiry_text(when);
  }
  if (path != nullptr && *path != 0) out += string("; path=") + path;
  if (domain != nullptr && *domain != 0) out += string("; domain=") + domain;
  if (secure) out += "; secure";
  out += ";";
  // The stored cookie is read back from the finished text, so list and header value come from one
  // source.
  parse_set_cookie(out.c_str());
  return out;
}

string cookies::get_cookie_header() const {
  string out;
  for (int i = 0; i < get_size(); ++i) {
    const cookie& c = *get_data()[i];
    out += c.name + "=" + c.value.get_string() + ";";
  }
  return out;
}

// Case counts here. parse_cookie_header may append a name twice; the first one is found.
int cookies::find(const char* name) const {
  for (int i = 0; i < get_size(); ++i)
    if (std::strcmp(get_data()[i]->name.c_str(), name) == 0) return i;
  return -1;
}

// The argument is not folded here, so it must come in lower case.
int cookies::find_low(const char* name_low) const {
  for (int i = 0; i < get_size(); ++i)
    if (std::strcmp(get_data()[i]->name_low.c_str(), name_low) == 0) return i;
  return -1;
}

// A missing name is added with an empty value, so even reading through operator[] can grow the
// list.
cookie& cookies::get_or_add(const char* name) {
  const int found = find(name);
  return found >= 0 ? *get_data()[found] : append(name);
}

cookie& cookies::get_or_add_low(const char* name) {
  if (find_low(name) < 0) append(name);
  return get_or_add(name);
}

// Goes through get_or_add, so asking for an unknown name adds it; hence not const.
strsize cookies::value_length(const char* name) { return get_or_add(name).value.get_string().get_length(); }

}  // namespace http
