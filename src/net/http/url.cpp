// The URL text functions.
#include "net/http/url.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "text/escape.h"
#include "text/str.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace url {

namespace {

// Start of each parameter of the query that matches the name: at the start or after "&", the
// name, then "=", "&" or the end.
std::vector<std::size_t> matches(std::string_view query, std::string_view name) {
  std::vector<std::size_t> out;
  // An empty name would be found at each position. Returning nothing here also lets query_replace
  // measure the name without a null test.
  if (name.empty()) return out;
  // A hit inside another name is skipped and the search goes on one byte later: in "page=1&age=2"
  // the name "age" is found at 1, after a "p", and accepted at 7, after the "&".
  for (std::size_t at = query.find(name); at != std::string_view::npos; at = query.find(name, at + 1)) {
    if (at != 0 && query[at - 1] != '&') continue;
    const std::size_t after = at + name.size();
    if (after == query.size() || query[after] == '=' || query[after] == '&') out.push_back(at);
  }
  return out;
}

// Expects a position that matches returned. Gives an empty view both for "name" without "=" and
// for "name=". The view points into the query, so the query must outlive it.
std::string_view value_at(std::string_view query, std::size_t at, std::string_view name) {
  const std::size_t after = at + name.size();
  if (after >= query.size() || query[after] != '=') return {};
  const std::size_t end = query.find('&', after + 1);
  return query.substr(after + 1, end == std::string_view::npos ? end : end - after - 1);
}

}  // namespace

string get_protocol(const char* text) {
  const std::string_view t = str::view_or_empty(text);
  const std::size_t colon = t.find(':');
  return colon == std::string_view::npos ? string() : string(t.substr(0, colon));
}

string get_server(const char* text) {
  const std::string_view t = str::view_or_empty(text);
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return string(t);
  std::size_t start = colon + 1;
  while (start < t.size() && t[start] == '/') ++start;
  const std::size_t end = t.find('/', start);
  return string(t.substr(start, end == std::string_view::npos ? end : end - start));
}

// Cuts the port off the server; without a colon, find gives npos and substr keeps all of it.
string get_host(const char* text) {
  const string server = get_server(text);
  const std::string_view s = server.view();
  return string(s.substr(0, s.find(':')));
}

int get_port(const char* text) {
  // Kept in a local because the colon pointer below points into its buffer.
  const string server = get_server(text);
  const char* colon = std::strchr(server.c_str(), ':');
  // A colon with nothing after it falls through to the default of the scheme, while a port that
  // does not parse gives -1 at once.
  if (colon != nullptr && colon[1] != '\0') {
    std::uint16_t port = 0;
    return ::net::parse_port(colon + 1, port) ? port : -1;
  }
  const string protocol = get_protocol(text);
  if (protocol == "http") return 80;
  if (protocol == "https") return 443;
  if (protocol == "ftp") return 21;
  return -1;
}

string get_object(const char* text) {
  const std::string_view t = str::view_or_empty(text);
  const std::size_t scheme = t.find("://");
  if (scheme == std::string_view::npos) return string(t);
  const std::size_t slash = t.find('/', scheme + 3);
  return slash == std::string_view::npos ? string("/") : string(t.substr(slash));
}

string get_query(const char* text) {
  const std::string_view t = str::view_or_empty(text);
  const std::size_t q = t.find('?');
  return q == std::string_view::npos ? string() : string(t.substr(q + 1));
}

// The temporary object text lives until the end of the full expression, and get_query returns a
// string of its own.
string get_object_query(const char* text) { return get_query(get_object(text).c_str()); }

string decode_path(const char* text) {
  const std::string_view t = str::view_or_empty(text);
  // The query is cut off before decoding, so an escaped "?" in the path stays part of the path.
  const std::string_view path = t.substr(0, t.find('?'));
  return url_decode(path.data(), static_cast<strsize>(path.size()));
}

string get_script(const char* text) { return decode_path(get_object(text).c_str()); }

// Drops the query first, so a slash in a parameter does not count: "/a/b?x=/c" gives "/a". The
// last slash is not kept, so "/a" gives the empty text, and nothing is decoded.
string get_parent(const char* text) {
  const std::string_view t = str::view_or_empty(text);
  const std::string_view path = t.substr(0, t.find('?'));
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? string() : string(path.substr(0, slash));
}

bool has_scheme(const char* text) {
  const std::string_view t = str::view_or_empty(text);
  std::size_t i = 0;
  while (i < t.size() && ((t[i] >= 'a' && t[i] <= 'z') || (t[i] >= 'A' && t[i] <= 'Z') || t[i] == '.')) ++i;
  if (i == 0 || i >= t.size() || t[i] != ':') return false;
  if (i + 1 == t.size()) return true;
  return t.substr(i + 1, 2) == "//" && t.size() > i + 3;
}

// Puts exactly one slash at the seam by removing at most one from each side: "a/" and "/b" give
// "a/b". A null relative returns the base unchanged, but an empty one still adds the slash.
string join(const char* base, const char* relative) {
  if (relative == nullptr) return string(base != nullptr ? base : "");
  std::string_view b = str::view_or_empty(base);
  std::string_view r = str::view_or_empty(relative);
  if (!b.empty() && b.back() == '/') b.remove_suffix(1);
  if (!r.empty() && r.front() == '/') r.remove_prefix(1);
  return string(std::string(b) + "/" + std::string(r));
}

string join(const char* base, const char* middle, const char* last) { return join(join(base, middle).c_str(), last); }

// A null or empty query leaves no trailing "?". The text is not searched for an earlier "?", so
// pass an address that has no query yet.
string with_query(const char* text, const char* query) {
  string out = text != nullptr ? text : "";
  if (query != nullptr && *query != 0) out += string("?") + query;
  return out;
}

string append_query(const char* address, const char* text) {
  const std::string_view u = str::view_or_empty(address);
  const std::size_t scheme = u.find("://");
  const std::size_t path = scheme == std::string_view::npos ? 0 : u.find('/', scheme + 3);
  const std::size_t q = u.find('?', path == std::string_view::npos ? u.size() : path);
  const bool first = q == std::string_view::npos || q == 0;
  return string(std::string(u) + (first ? "?" : "&") + str::or_empty(text));
}

string encode(const char* text) { return url_encode(text); }
string decode(const char* text, strsize length) { return url_decode(text, length); }

// Changes the first match and leaves later duplicates alone; a bare name gains its "=", so "a&b=2"
// with a set to 1 becomes "a=1&b=2". The value is written unencoded. When the name is missing, the
// query stays untouched and the result is false.
bool query_replace(string& query, const char* name, const char* value) {
  const std::string q = query.c_str();
  const auto found = matches(q, str::view_or_empty(name));
  if (found.empty()) return false;
  const std::size_t after = found[0] + std::strlen(name);
  std::size_t end = q.find('&', after);
  if (end == std::string::npos) end = q.size();
  query = string(q.substr(0, after) + "=" + str::or_empty(value) + q.substr(end));
  return true;
}

// Looks at the first match alone, so "a=&a=1" has no value for "a".
bool query_has_value(const char* query, const char* name) {
  const std::string_view q = str::view_or_empty(query), n = str::view_or_empty(name);
  const auto found = matches(q, n);
  return !found.empty() && !value_at(q, found[0], n).empty();
}

bool query_has_key(const char* query, const char* name) {
  return !matches(str::view_or_empty(query), str::view_or_empty(name)).empty();
}

// Leaves out untouched when the name is missing. A name without a value succeeds with an empty
// text, which is how callers can tell the two cases apart; query_get_value loses that difference.
// The value is not decoded.
bool query_get(string& out, const char* query, const char* name) {
  const std::string_view q = str::view_or_empty(query), n = str::view_or_empty(name);
  const auto found = matches(q, n);
  if (found.empty()) return false;
  out = string(value_at(q, found[0], n));
  return true;
}

string query_get_value(const char* query, const char* name) {
  string out;
  query_get(out, query, name);
  return out;
}

// The shape of the result depends on the number of matches: an empty var for none, a text for one,
// an array in query order for several. Callers must handle all three.
var query_get_values(const char* query, const char* name) {
  const std::string_view q = str::view_or_empty(query), n = str::view_or_empty(name);
  const auto found = matches(q, n);
  if (found.empty()) return var();
  if (found.size() == 1) return var(string(value_at(q, found[0], n)));
  var_array values;
  for (const std::size_t at : found) values.add(var(string(value_at(q, at, n))));
  return var(values);
}

string query_remove_param_text(const char* query, const char* text) {
  std::string q(str::view_or_empty(query));
  const std::string_view t = str::view_or_empty(text);
  if (t.empty()) return string(q);
  // After an erase the following text has moved to the same position, so the search resumes there.
  // Each pass removes at least the searched text, which is not empty, so the loop ends.
  for (std::size_t at = q.find(t); at != std::string::npos; at = q.find(t, at)) {
    std::size_t end = q.find('&', at + t.size());
    if (end == std::string::npos) end = q.size();
    q.erase(at, end - at);
  }
  return string(q);
}

// Adds the parameter at the end when it is missing, unlike query_replace. A match needs the "=",
// so a bare name is kept as another parameter: "a&b=1" with a set to 2 gives "a&b=1&a=2". Name and
// value are taken as already encoded.
string query_set(const char* query, const char* name, const char* value) {
  const std::string_view q = str::view_or_empty(query);
  const std::string n(str::view_or_empty(name));
  // kept holds views into this string and into the query, so item has to live until the result is
  // joined.
  const std::string item = n + "=" + str::or_empty(value);
  // Parameters "name=..." after the first one are dropped; the first is replaced in place.
  std::vector<std::string_view> kept;
  bool replaced = false;
  std::size_t p = 0;
  // An empty query skips the loop, so the result is the item alone without a leading "&". The <=
  // lets a query that ends in "&" yield its empty last parameter.
  while (p <= q.size() && !q.empty()) {
    const std::size_t amp = q.find('&', p);
    const std::string_view parameter = q.substr(p, amp == std::string_view::npos ? amp : amp - p);
    if (parameter.substr(0, n.size() + 1) == n + "=") {
      if (!replaced) kept.push_back(item);
      replaced = true;
    } else {
      kept.push_back(parameter);
    }
    if (amp == std::string_view::npos) break;
    p = amp + 1;
  }
  if (!replaced) kept.push_back(item);
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += "&";
    out += kept[i];
  }
  return string(out);
}

// The name is encoded as well, so it is compared with the query in encoded form.
string query_set_encoded(const char* query, const char* name, const var& value) {
  return query_set(query, encode(name).c_str(), encode(value.get_string().c_str()).c_str());
}

bool replace_param(string& address, const char* name, const char* value) {
  const char* q = std::strchr(address.c_str(), '?');
  if (q == nullptr) return false;
  string query = q + 1;
  if (!query_replace(query, name, value)) return false;
  // q points into the buffer of address, so the prefix is copied into a new string before the
  // assignment replaces that buffer. The + 1 keeps the "?".
  address = string(address.c_str(), static_cast<strsize>(q - address.c_str() + 1)) + query;
  return true;
}

// The address goes straight to strchr and must not be null; the same holds for the other functions
// here that begin with that call.
bool has_param_value(const char* address, const char* name) {
  const char* q = std::strchr(address, '?');
  return q != nullptr && query_has_value(q + 1, name);
}

bool has_param(const char* address, const char* name) {
  const char* q = std::strchr(address, '?');
  return q != nullptr && query_has_key(q + 1, name);
}

bool get_param(string& out, const char* address, const char* name) {
  const char* q = std::strchr(address, '?');
  return q != nullptr && query_get(out, q + 1, name);
}

// Decodes the value, whereas get_param and get_param_values hand it out as it stands in the
// address.
string get_param_value(const char* address, const char* name) {
  const char* q = std::strchr(address, '?');
  return q == nullptr ? string() : decode(query_get_value(q + 1, name).c_str());
}

var get_param_values(const char* address, const char* name) {
  const char* q = std::strchr(address, '?');
  // An address without "?" gives a var holding an empty text, while a query that lacks the name
  // gives an empty var.
  return q == nullptr ? var(string()) : query_get_values(q + 1, name);
}

// Works on the whole address and encodes both name and value. The first parameter of that name is
// replaced in place and later ones are dropped: "u?a=1&b=2&a=3" with a set to 9 becomes
// "u?a=9&b=2".
string set_param_text(const char* address, const char* name, const char* value) {
  const std::string n = encode(name).c_str();
  const std::string item = n + "=" + encode(value).c_str();
  const std::string_view u = str::view_or_empty(address);
  const std::size_t q = u.find('?');
  if (q == std::string_view::npos) return string(std::string(u) + "?" + item);
  std::string out(u.substr(0, q + 1));
  bool matched = false;
  bool wrote = false;
  std::size_t p = q + 1;
  while (p <= u.size()) {
    const std::size_t amp = u.find('&', p);
    const std::string_view parameter = u.substr(p, amp == std::string_view::npos ? amp : amp - p);
    const bool match = parameter.substr(0, n.size() + 1) == n + "=";
    if (!match || !matched) {
      if (wrote) out += "&";
      out += match ? std::string_view(item) : parameter;
      wrote = true;
    }
    // Updated after the test above, so the first match is still written and just the later ones
    // are skipped.
    matched = matched || match;
    if (amp == std::string_view::npos) break;
    p = amp + 1;
  }
  if (!matched) out += (wrote ? "&" : "") + item;
  return string(out);
}

string set_param(const char* address, const char* name, const var& value) {
  const std::string_view u = str::view_or_empty(address);
  const std::size_t q = u.find('?');
  const std::string old = q == std::string_view::npos ? std::string() : std::string(u.substr(q + 1));
  // When there is no "?", q is npos and substr keeps the whole address, so one expression serves
  // both cases.
  return string(std::string(u.substr(0, q)) + "?" + query_set_encoded(old.c_str(), name, value).c_str());
}

// Replaces the path and keeps protocol, server and query. The path is inserted as given, with no
// slash added, so it should start with one.
string set_script(const char* address, const char* path) {
  const string query = get_object_query(address);
  return get_protocol(address) + "://" + get_server(address) + string(path != nullptr ? path : "") +
         (query.is_empty() ? string() : "?" + query);
}

namespace {

// The parts override and complete assemble; a text without a scheme has no protocol and no
// server, and the "/" that get_object gives a bare server is no path of its own.
struct url_parts {
  string protocol, server, path, query;
};

url_parts parts_of(const char* text) {
  url_parts p;
  const std::string_view t = str::view_or_empty(text);
  const std::size_t scheme = t.find("://");
  // Finding "://" somewhere is not enough; has_scheme requires the text to begin with the scheme.
  const bool has_server = scheme != std::string_view::npos && has_scheme(text);
  if (has_server) {
    p.protocol = get_protocol(text);
    p.server = get_server(text);
  }
  // Leaving the path empty for a bare server is what lets first_set fall back to the path of the
  // other address.
  if (!has_server || t.find('/', scheme + 3) != std::string_view::npos) p.path = get_script(text);
  p.query = get_object_query(text);
  return p;
}

// Takes the path by value because it may prepend a slash; an empty path becomes "/".
string assemble(const string& protocol, const string& server, string path, const string& query) {
  if (path.is_empty() || path[0] != '/') path = "/" + path;
  return protocol + "://" + server + path + (query.is_empty() ? string() : "?" + query);
}

// Returns a reference to one of its arguments, so both must outlive its use, as the url_parts
// locals of the two callers do.
const string& first_set(const string& a, const string& b) { return a.is_empty() ? b : a; }

}  // namespace

string override(const char* a, const char* b) {
  const url_parts x = parts_of(a), y = parts_of(b);
  return assemble(first_set(y.protocol, x.protocol), first_set(y.server, x.server), first_set(y.path, x.path),
                  first_set(y.query, x.query));
}

string complete(const char* a, const char* b, bool take_query) {
  const url_parts x = parts_of(a), y = parts_of(b);
  return assemble(first_set(x.protocol, y.protocol), first_set(x.server, y.server), first_set(x.path, y.path),
                  x.query.is_empty() && take_query ? y.query : x.query);
}

string query_remove_key(const char* query, const char* name) {
  string_array<> names;
  names.add(name);
  return query_remove_keys(query, names);
}

string query_remove_keys(const char* query, const string_array<>& names) {
  // Accepts a whole address or a bare query: parsing starts after the first "?" if there is one.
  // The result is the query alone, without address or "?".
  const char* q = query != nullptr ? std::strchr(query, '?') : nullptr;
  property_set set;
  // The remaining parameters are parsed and written again by the property set rather than copied,
  // so their exact text is up to it.
  set.parse_url_query(q != nullptr ? q + 1 : query);
  for (int i = 0; i < names.get_count(); ++i) set.remove(names[i].c_str());
  string out;
  set.write_url_query(out);
  return out;
}

string remove_param(const char* address, const char* name) {
  const char* q = std::strchr(address, '?');
  if (q == nullptr) return string(address);
  const string rest = query_remove_key(q + 1, name);
  const string base(address, static_cast<strsize>(q - address));
  // When the last parameter goes, the "?" goes with it.
  return rest.is_empty() ? base : base + "?" + rest;
}

namespace {

// Compares as ids, building one from each listed text until one matches.
bool code_in(const id& code, std::initializer_list<const char*> codes) {
  for (const char* c : codes)
    if (code == id(c)) return true;
  return false;
}

}  // namespace

// Names ::object although it is no direct base: the most derived class initialises virtual bases,
// so a class derived from this one must pass the application on itself.
department::department(quelm::application* app) : ::object(app), quelm::department(app) {}
department::~department() = default;

// The region lists overlap on purpose of the lookup: "tr" is found here, in is_asia and in
// is_middle_east, so a caller must not treat the regions as exclusive.
bool department::is_europe(const id& c) {
  return code_in(c, {"eu", "se", "at", "dk", "en-uk", "uk", "fi", "gr", "de", "nl", "be", "fr", "it", "pt", "cz", "lu",
                     "ie", "no", "cy", "su", "lv", "li", "hu", "es", "sk", "si", "ro", "kz", "ru", "pl", "tr", "ee"});
}
bool department::is_asia(const id& c) {
  return code_in(c, {"asia", "cn", "tw", "vn", "in", "kg", "kz", "kr", "my", "ph", "sg", "su", "ru", "zh", "hk", "ja",
                     "jp", "tr"});
}
bool department::is_africa(const id& c) { return code_in(c, {"ug", "sc", "cm", "za", "africa"}); }
// Built from the narrower tests, so a code added to one of them counts here too. Those calls are
// virtual, so an override in a derived class also changes this answer.
bool department::is_america(const id& c) {
  return code_in(c, {"america"}) || is_central_america(c) || is_caribbean(c) || is_south_america(c) ||
         is_north_america(c);
}
bool department::is_caribbean(const id& c) { return code_in(c, {"caribe", "ht", "cu", "tc"}); }
bool department::is_middle_east(const id& c) { return code_in(c, {"sy", "tr", "il", "ps"}); }
bool department::is_south_america(const id& c) {
  return code_in(c, {"ar", "bo", "br", "cl", "co", "ec", "gs", "pe", "py", "uy", "ve", "amdesur"});
}
// "mx" is listed here directly because is_north_america holds it together with "us", which must
// not count as Latin America.
bool department::is_latin_america(const id& c) {
  return code_in(c, {"mx"}) || is_caribbean(c) || is_central_america(c) || is_south_america(c);
}
bool department::is_north_america(const id& c) { return code_in(c, {"mx", "us", "zelq"}); }
bool department::is_central_america(const id& c) {
  // The null test guards strcmp, which needs a real text; this one name is compared as text and
  // the others as ids.
  return (c.c_str() != nullptr && std::strcmp(c.c_str(), "central_america") == 0) || code_in(c, {"centralam", "bz"});
}
bool department::is_oceania(const id& c) { return code_in(c, {"au", "oceania", "nz", "tl"}); }

}  // namespace url
