// The URL rules of the HTTP client: one reading of a URL's host and port for every use, reference
// resolution, request targets, and session ids kept out of log lines.
#pragma once

#include "text/string.h"

namespace http {

// The text with the value of every "sessid=" parameter replaced by "***": for log lines.
string mask_session_ids(const string& text);
// A reference resolved against a base URL (RFC 3986 section 5.2).
string resolve_reference(const string& base, const string& reference);
// The path and query of the URL with every byte a request target may not hold percent-encoded
// (existing escapes are kept): a URL that is valid already comes back unchanged.
string normalise_url_path(const string& url);
// A URL as a client connects to it, read once for every use: the scheme (lower case), the user
// part (before the host's "@"), the host (no user part, no port, no IPv6 brackets), the port
// written (-1: none, or no port) and the one connected to (the scheme's own when none is written;
// -1 when the scheme has none), the request target (path and query, "/" when empty; never the
// fragment), the query alone (after "?", empty when none) and the URL as logs may show it.
struct url_target {
  string scheme;
  string user;
  string host;
  int written_port = -1;
  int port = -1;
  string path;
  string query;
  string shown;
};
url_target split_target(const string& url);
// The host of a URL without port and without the brackets of an IPv6 literal.
string url_host(const string& url);
// A dotted IPv4 or an IPv6 address rather than a name.
bool is_address_literal(const string& host);
// The port of a URL, the scheme's own when none is written.
int url_port(const string& url);
// The host as a URL, a Host line or a CONNECT line writes it: an IPv6 literal in brackets.
string bracketed_host(const string& host);
// The host of an address as it is written ("user@" and ":port" taken off, an IPv6 literal keeps
// its brackets); a text without "://" is taken as it stands up to its first separator. Where the
// path begins goes to *path_start when asked.
string address_host(const string& url, strsize* path_start = nullptr);
// Seconds since 1970 of a cookie's expiry text (RFC 6265 section 5.1.1), which reads every form
// of an HTTP date too; -1 when it is none.
long long parse_cookie_date(const char* text);
}  // namespace http
