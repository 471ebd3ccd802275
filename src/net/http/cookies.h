// Cookies of one HTTP message: the request's "cookie" header, "set-cookie" values, and the texts
// built from them. Matched by name only; a list belongs to one message or one caller.
#pragma once

#include "containers/smart_pointer_array.h"
#include "object_model/object.h"
#include "text/string.h"
#include "values/var.h"

namespace http {

class cookie : virtual public ::object {
public:
  cookie() = default;
  cookie(const cookie& other);
  cookie& operator=(const cookie& other);

  // name=value, then "; expires=", "; path=", "; domain=" for the attributes that are set, and
  // "; secure": one "set-cookie" value.
  string get_cookie_string() const;

  string name;
  string name_low;
  var value;
  string expires;
  string path;
  string domain;
  bool secure = false;
};

class cookies : public smart_pointer_array<cookie> {
public:
  cookies() = default;
  explicit cookies(quelm::application* app) : ::object(app), smart_pointer_array<cookie>(app) {}
  cookies(const cookies& other) : ::object(), smart_pointer_array<cookie>(other) {}
  // Out of line, so the tables of the virtual bases are made in the library alone: a program
  // compiled by another compiler would name them differently and take its own.
  ~cookies() override;
  cookies& operator=(const cookies& other) {
    smart_pointer_array<cookie>::operator=(other);
    return *this;
  }

  // One cookie per "name=value;" pair, appended even when the name is there already.
  void parse_cookie_header(const char* text);
  // One cookie from a "set-cookie" value; it replaces a cookie of the same name.
  void parse_set_cookie(const char* text);
  // The "set-cookie" value of the cookie, which is also stored. expiry: seconds since 1970 UTC,
  // 0 for none, negative for "now" (a cookie that expires at once).
  string set_cookie(const char* name, const var& value, int expiry, const char* path, const char* domain,
                    bool secure);
  // name=value; for each cookie, in order.
  string get_cookie_header() const;

  int find(const char* name) const;
  int find_low(const char* name_low) const;
  cookie& get_or_add(const char* name);
  cookie& get_or_add_low(const char* name);
  using smart_pointer_array<cookie>::operator[];
  cookie& operator[](const char* name) { return get_or_add(name); }
  strsize value_length(const char* name);

private:
  cookie& append(const char* name);
};

// "%s, %02d-%s-%04d %02d:%02d:%02d GMT" with the full weekday name: the cookie expiry form; 0 is
// the current time.
string cookie_expiry_text(long long seconds_since_1970);

}  // namespace http
