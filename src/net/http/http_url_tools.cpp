// URL and cookie rules of the HTTP client: reference resolution, request targets, hosts and ports,
// session ids kept out of logs, and which cookies of a jar go to a URL.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "net/address.h"
#include "net/http/cookies.h"
#include "net/http/http_system.h"
#include "net/http/http_url_tools.h"
#include "text/escape.h"
#include "text/parse/c_string.h"
#include "text/parse/number_parse.h"
#include "text/str.h"
#include "values/datetime.h"

namespace http {

namespace url_tools_detail {

std::string lowered(std::string s) {
  str::make_lower(s);
  return s;
}

// The pieces of a URI as written, without decoding. The flags tell an absent piece from an empty
// one: "/a?" has a query that is empty, and resolve_reference keeps its "?".
struct uri_parts {
  std::string scheme;
  std::string authority;
  std::string path;
  std::string query;
  bool has_scheme = false;
  bool has_authority = false;
  bool has_query = false;
};

uri_parts split_uri(std::string_view s) {
  uri_parts out;
  s = s.substr(0, s.find('#'));
  std::size_t i = 0;
  // A scheme starts with a letter and runs to the first ":". A host and port without a scheme
  // therefore read as one: "localhost:8080/x" gives scheme "localhost" and path "8080/x".
  if (!s.empty() && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
    std::size_t j = 1;
    while (j < s.size() && (str::is_alnum(s[j]) || s[j] == '+' || s[j] == '-' || s[j] == '.')) ++j;
    if (j < s.size() && s[j] == ':') {
      out.scheme = lowered(std::string(s.substr(0, j)));
      out.has_scheme = true;
      i = j + 1;
    }
  }
  if (s.substr(i, 2) == "//") {
    i += 2;
    const std::size_t end = s.find_first_of("/?", i);
    out.authority = std::string(s.substr(i, end == std::string_view::npos ? end : end - i));
    out.has_authority = true;
    i = end == std::string_view::npos ? s.size() : end;
  }
  const std::size_t q = s.find('?', i);
  out.path = std::string(s.substr(i, q == std::string_view::npos ? q : q - i));
  if (q != std::string_view::npos) {
    out.query = std::string(s.substr(q + 1));
    out.has_query = true;
  }
  return out;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string input) {
  // Moves the path segment by segment from input to output. For "/a/b/../c" the output grows to
  // "/a/b", the ".." takes "/b" off again, and "/c" follows, giving "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      // Two characters go and the second slash stays, because it starts the next segment.
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      // A closing ".." leaves a "/", so "/a/.." becomes "/" rather than an empty path.
      input = input == "/.." ? "/" : input.substr(3);
      const std::size_t last = output.rfind('/');
      // With nothing left to remove the output just stays empty, so "/../x" cannot climb above the
      // root and gives "/x".
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // The search skips a leading slash so that every round takes at least one character and the
      // loop ends, even on "//".
      const std::size_t start = input[0] == '/' ? 1 : 0;
      const std::size_t next = input.find('/', start);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

// The one reading of an authority (RFC 3986 section 3.2) that every host and port of the client
// comes from: the user part before the last "@" is dropped, an IPv6 literal loses its brackets
// unless asked to keep them, and what follows the host's ":" is the port text.
std::string authority_host_port(std::string authority, std::string& port, bool keep_brackets = false) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  port.clear();
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    // Without a closing bracket everything after the opening one counts as host, and no port is
    // read.
    if (close == std::string::npos) return keep_brackets ? authority : authority.substr(1);
    // "[::1]:8080" gives host "::1" and port "8080"; other text after the bracket is dropped.
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    return keep_brackets ? authority.substr(0, close + 1) : authority.substr(1, close - 1);
  }
  const std::size_t colon = authority.find(':');
  // An IPv6 address written without brackets has no port.
  if (colon != std::string::npos && authority.find(':', colon + 1) == std::string::npos) {
    port = authority.substr(colon + 1);
    authority.erase(colon);
  }
  return authority;
}

// The port text as a number; -1 when none is written or it is no port.
int port_number(const std::string& text) {
  std::uint16_t port = 0;
  return ::net::parse_port(text, port) ? port : -1;
}

}  // namespace url_tools_detail

using namespace url_tools_detail;

string resolve_reference(const string& base_text, const string& reference_text) {
  const uri_parts b = split_uri(base_text.view());
  const uri_parts r = split_uri(reference_text.view());
  uri_parts t;
  if (r.has_scheme) {
    t = r;
    t.path = remove_dot_segments(r.path);
  } else {
    if (r.has_authority) {
      t.authority = r.authority;
      t.has_authority = true;
      t.path = remove_dot_segments(r.path);
      t.query = r.query;
      t.has_query = r.has_query;
    } else {
      // A reference without a path stays on the base's path and takes over the base's query only
      // if it has none of its own.
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.has_query ? r.query : b.query;
        t.has_query = r.has_query || b.has_query;
      } else {
        if (r.path[0] == '/') {
          t.path = remove_dot_segments(r.path);
        } else {
          std::string merged;
          if (b.has_authority && b.path.empty()) {
            merged = "/" + r.path;
          } else {
            // Everything after the base's last slash is replaced by the reference.
            const std::size_t slash = b.path.rfind('/');
            merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
          }
          t.path = remove_dot_segments(merged);
        }
        t.query = r.query;
        t.has_query = r.has_query;
      }
      t.authority = b.authority;
      t.has_authority = b.has_authority;
    }
    t.scheme = b.scheme;
    t.has_scheme = b.has_scheme;
  }
  std::string out;
  if (t.has_scheme) out += t.scheme + ":";
  if (t.has_authority) out += "//" + t.authority;
  if (t.has_authority && t.path.empty()) out += "/";
  out += t.path;
  if (t.has_query) out += "?" + t.query;
  return string(out);
}

string normalise_url_path(const string& url_text) {
  const std::string u(url_text.view());
  std::size_t start = 0;
  const std::size_t scheme = u.find("://");
  if (scheme != std::string::npos) {
    // The encoded part starts at the first "/", "?" or "#" after the authority; a URL that ends
    // with its host has nothing to encode.
    start = u.find_first_of("/?#", scheme + 3);
    if (start == std::string::npos) return url_text;
  }
  // The fragment is never part of a request target.
  const std::size_t end = std::min(u.find('#', start), u.size());
  return string(u.substr(0, start)) +
         percent_encode(u.data() + start, static_cast<strsize>(end - start), percent_request_target);
}

// Splits a URL into what a connection and its request line need. An explicit port wins over the
// scheme's default, and written_port stays -1 when none was given, so callers can tell the two
// apart.
url_target split_target(const string& url_text) {
  const uri_parts p = split_uri(url_text.view());
  url_target out;
  std::string port;
  out.scheme = string(p.scheme);
  const std::size_t at = p.authority.rfind('@');
  if (at != std::string::npos) out.user = string(p.authority.substr(0, at));
  out.host = string(authority_host_port(p.authority, port));
  out.written_port = port_number(port);
  if (out.written_port >= 0) out.port = out.written_port;
  else if (p.scheme == "https" || p.scheme == "wss") out.port = 443;
  else if (p.scheme == "http" || p.scheme == "ws") out.port = 80;
  else if (p.scheme == "ftp") out.port = 21;
  std::string target = p.path.empty() || p.path[0] != '/' ? "/" + p.path : p.path;
  if (p.has_query) target += "?" + p.query;
  out.path = string(target);
  out.query = string(p.query);
  // The URL as a log line may show it: no user part, no session id.
  std::string shown = std::string(url_text.view());
  if (p.has_authority && at != std::string::npos) {
    const std::size_t start = shown.find("//") + 2;
    shown.erase(start, at + 1);
  }
  out.shown = mask_session_ids(string(shown));
  return out;
}

string url_host(const string& url_text) { return split_target(url_text).host; }

int url_port(const string& url_text) { return split_target(url_text).port; }

// Judges by shape alone: any colon means IPv6, otherwise digits with exactly three dots. Number
// ranges are not checked, and the host must come without its port, whose colon would count.
bool is_address_literal(const string& host) {
  if (host.find(':') >= 0) return true;
  int dots = 0;
  for (strsize i = 0; i < host.get_length(); ++i) {
    const char c = host[i];
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

// Adds the brackets an IPv6 host needs before a ":port" can follow: "::1" becomes "[::1]". Names,
// IPv4 addresses and hosts already in brackets pass unchanged.
string bracketed_host(const string& host) {
  if (host.find(':') >= 0 && !host.begins("[")) return "[" + host + "]";
  return host;
}

string address_host(const string& url, strsize* path_start) {
  const strsize scheme = url.find("://");
  const strsize start = scheme < 0 ? 0 : scheme + 3;
  strsize end = start;
  while (end < url.get_length() && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
  if (path_start != nullptr) *path_start = end;
  std::string port;
  return string(authority_host_port(std::string(url.mid(start, end - start).view()), port, true));
}

// Replaces each value after "sessid=" up to the next separator, so "sessid=abc&x=1" becomes
// "sessid=***&x=1". The search goes on behind the name, which keeps it from finding the same one
// again.
string mask_session_ids(const string& text) {
  std::string out(text.view());
  for (std::size_t at = out.find("sessid="); at != std::string::npos; at = out.find("sessid=", at + 7)) {
    std::size_t end = at + 7;
    while (end < out.size() && std::strchr("&; \t\r\n#\"'", out[end]) == nullptr) ++end;
    out.replace(at + 7, end - at - 7, "***");
  }
  return string(out);
}

// Reads a cookie date by tokens, in the lenient way of RFC 6265, and returns seconds since 1970 in
// UTC, or -1 for null or an unusable date. Each token fills the first field still open that it
// fits. "Wed, 09 Jun 2021 10:18:14 GMT" gives 1623233894; the zone text is ignored.
long long parse_cookie_date(const char* text) {
  if (text == nullptr) return -1;
  auto delimiter = [](unsigned char c) {
    // The colon (0x3A) is left out of these ranges so that a time such as 10:18:14 stays one
    // token, while "09-Jun-21" falls into three.
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  };
  int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
  const std::string s(text);
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && delimiter(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t end = i;
    while (end < s.size() && !delimiter(static_cast<unsigned char>(s[end]))) ++end;
    const std::string token = s.substr(i, end - i);
    i = end;
    if (token.empty()) continue;
    // Takes the whole run of digits at a position and accepts it only if its length lies within
    // the limits; the outputs are written on success only.
    auto digits = [&](std::size_t from, std::size_t low, std::size_t high, int& value, std::size_t& used) {
      std::size_t n = 0;
      while (from + n < token.size() && str::is_ascii_digit(token[from + n])) ++n;
      if (n < low || n > high) return false;
      value = std::atoi(token.substr(from, n).c_str());
      used = from + n;
      return true;
    };
    std::size_t used = 0;
    int h = 0, m = 0, sec = 0;
    if (hour < 0 && digits(0, 1, 2, h, used) && used < token.size() && token[used] == ':' &&
        digits(used + 1, 1, 2, m, used) && used < token.size() && token[used] == ':' && digits(used + 1, 1, 2, sec, used)) {
      hour = h;
      minute = m;
      second = sec;
      continue;
    }
    int value = 0;
    // Tested before the year, so the first one- or two-digit number is the day and a later "21" is
    // the year. Four digits are too long here and fall through.
    if (day < 0 && digits(0, 1, 2, value, used) && (used == token.size() || !str::is_ascii_digit(token[used]))) {
      day = value;
      continue;
    }
    if (month < 0 && token.size() >= 3) {
      month = datetime::english_month_of(token.data(), 3);
      if (month > 0) continue;
    }
    if (year < 0 && digits(0, 2, 4, value, used) && (used == token.size() || !str::is_ascii_digit(token[used]))) {
      year = value;
      continue;
    }
  }
  // Two-digit years turn at 70: 94 means 1994 and 21 means 2021.
  if (year >= 70 && year <= 99) year += 1900;
  else if (year >= 0 && year <= 69) year += 2000;
  if (day < 1 || day > 31 || month < 1 || year < 1601 || hour < 0 || hour > 23 || minute > 59 || second > 59)
    return -1;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Catches days the month does not have, such as 31 April, which the range test above lets
  // through.
  if (!date.ok()) return -1;
  const long long days_since = sys_days(date).time_since_epoch().count();
  return days_since * 86400 + hour * 3600 + minute * 60 + second;
}

// Builds the cookie text for a URL in jar order, each pair ended by ";" as in "a=1;b=2;". A cookie
// must pass the domain, path, secure and expiry tests in turn. The time is given in seconds since
// 1970, as parse_cookie_date returns it.
string matching_cookie_header(const cookies& jar, const string& url_text, long long now, const string& default_domain) {
  const std::string host = lowered(std::string(url_host(url_text).view()));
  const uri_parts parts = split_uri(url_text.view());
  const std::string path = parts.path.empty() ? std::string("/") : parts.path;
  const bool secure = parts.scheme == "https" || parts.scheme == "wss";
  // An address has no parent domains, so it matches only a cookie domain equal to it.
  const bool host_is_address = host.find(':') != std::string::npos ||
                               host.find_first_not_of("0123456789.") == std::string::npos;
  auto domain_matches = [&](std::string domain) {
    while (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    domain = lowered(domain);
    if (domain.empty()) return false;
    if (host == domain) return true;
    return !host_is_address && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
  };
  string out;
  for (int i = 0; i < jar.get_size(); ++i) {
    const cookie& c = *jar.get_data()[i];
    const std::string domain(c.domain.view());
    // A cookie that names no domain is held to the caller's default; if that is empty too, it is
    // not sent.
    if (!domain_matches(domain.empty() ? std::string(default_domain.view()) : domain)) continue;
    std::string cookie_path(c.path.view());
    if (cookie_path.empty() || cookie_path[0] != '/') cookie_path = "/";
    // A prefix counts only at a segment border: "/a" covers "/a" and "/a/b" but not "/ab".
    const bool path_ok = path == cookie_path ||
                         (path.rfind(cookie_path, 0) == 0 &&
                          (cookie_path.back() == '/' || (path.size() > cookie_path.size() && path[cookie_path.size()] == '/')));
    if (!path_ok) continue;
    if (c.secure && !secure) continue;
    // A cookie without an expiry text is sent whatever the time, and so is one whose date cannot
    // be read, since that gives -1.
    if (c.expires.has_char()) {
      const long long when = parse_cookie_date(c.expires.c_str());
      if (when >= 0 && when <= now) continue;
    }
    out += c.name + "=" + c.value.get_string() + ";";
  }
  return out;
}

}  // namespace http
