// The split of host names against the built-in table of second-level labels that belong to the
// public suffix.
#include "net/http/url_domain.h"

#include <cstring>
#include <string_view>

#include "net/http/punycode.h"
#include "object_model/exception/exception.h"

namespace {

// Compares bytes within the given length, since a label inside a host name has no terminator of
// its own. Case counts: "CO" does not match "co".
bool label_is(const char* p, int length, std::string_view text) {
  return static_cast<std::size_t>(length) == text.size() && std::memcmp(p, text.data(), text.size()) == 0;
}

bool label_in(const char* p, int length, std::initializer_list<std::string_view> list) {
  for (const std::string_view text : list)
    if (label_is(p, length, text)) return true;
  return false;
}

struct suffix_row {
  std::string_view top_level;
  // An initializer_list refers to its elements without owning them. The braces in the static rows
  // array give those elements the lifetime of the array; a row filled from a temporary list would
  // dangle.
  std::initializer_list<std::string_view> second_levels;
};

// The country codes whose second-level labels are registries of their own.
bool country_second_level(const char* top, int top_length, const char* second, int second_length) {
  // No row lists "co" or "com": is_known_second_level accepts those two under every top-level
  // label before it gets here.
  static const suffix_row rows[] = {
      {"at", {"or"}},
      {"br", {"blog", "eco", "emp", "eng", "etc", "flog", "ind", "inf", "med", "mus", "net", "nom", "pro", "radio",
              "srv", "tv", "vlog", "wiki"}},
      {"cc", {"cc"}},
      {"cn", {"net", "org"}},
      {"co", {"net", "nom", "org"}},
      {"es", {"net", "nom", "org"}},
      {"il", {"org"}},
      {"in", {"firm", "gen", "ind", "net", "org"}},
      {"jp", {"gr", "ne", "or"}},
      {"lv", {"net", "org"}},
      {"pl", {"biz", "info", "net", "org", "waw"}},
      {"ru", {"msk", "net", "nov", "org", "pp", "spb"}},
      {"so", {"net", "org"}},
      {"su", {"msk", "net", "nov", "org", "pp", "spb"}},
      {"tr", {"tv", "web"}},
      {"uk", {"me", "org"}},
  };
  // The first row whose top level matches decides alone, so a second row for the same country code
  // would never be read.
  for (const suffix_row& row : rows)
    if (label_is(top, top_length, row.top_level)) return label_in(second, second_length, row.second_levels);
  return false;
}

url_domain::view span(const char* from, const char* end) {
  return {from, static_cast<int>(end - from)};
}

string text_of(const url_domain::view& v) { return v.exists() ? string(v.start, v.length) : string(); }

}  // namespace

bool url_domain::is_known_second_level(const char* top, int top_length, const char* second, int second_length) {
  if (label_in(second, second_length, {"co", "com"})) return true;
  // Under com a two-letter label counts as part of the suffix, so "zelq.uk.com" has the suffix
  // "uk.com" and the name "zelq".
  if (label_is(top, top_length, "com")) return second_length == 2 || label_is(second, second_length, "asia");
  if (top_length == 10) return !label_is(top, top_length, "xn--fiqs8s");
  return country_second_level(top, top_length, second, second_length);
}

// Clears the views and counters only. The text members keep the values of the last successful
// create, also when a later parse throws.
void url_domain::reset() {
  name_view = suffix_view = domain_view = prefix_view = top_level_view = host_view = view{};
  count = 0;
  www = false;
}

void url_domain::parse(const char* text) {
  reset();
  // The views point into this copy, not into the caller's text, so they hold only as long as
  // host_text is left unchanged.
  host_text = text != nullptr ? text : "";
  if (host_text.is_empty()) return;
  const char* const whole = host_text.c_str();
  const char* const end = whole + host_text.get_length();
  count = 1;
  for (const char* p = whole; p < end; ++p)
    if (*p == '.') ++count;
  const char* start = whole;
  if (std::strncmp(whole, "www.", 4) == 0) {
    www = true;
    --count;
    start += 4;
  }
  // Dots at or after the start point, from the right.
  const char* last_dot = nullptr;
  for (const char* p = end; p > start;)
    if (*--p == '.') {
      last_dot = p;
      break;
    }
  // A single label, as in "localhost", is name, domain and host at once; suffix and top level stay
  // missing.
  if (last_dot == nullptr) {
    name_view = domain_view = host_view = span(start, end);
    return;
  }
  top_level_view = span(last_dot + 1, end);
  // Two labels never reach the suffix table: "co.uk" gives the name "co" and the suffix "uk".
  if (count == 2) {
    name_view = span(start, last_dot);
    suffix_view = top_level_view;
    domain_view = host_view = span(start, end);
    return;
  }
  // The dot in front of the second-level label, and of the third.
  const char* second_dot = nullptr;
  for (const char* p = last_dot; p > start;)
    if (*--p == '.') {
      second_dot = p;
      break;
    }
  const char* second_start = second_dot != nullptr ? second_dot + 1 : start;
  // With three or more labels there are at least two dots after start, so second_dot is found; it
  // is the empty second-level label that leads to the throw.
  if (second_dot == nullptr || second_start == last_dot) throw simple_exception(nullptr, "not_expected");
  const char* third_dot = nullptr;
  for (const char* p = second_dot; p > start;)
    if (*--p == '.') {
      third_dot = p;
      break;
    }
  const char* fourth_dot = nullptr;
  if (third_dot != nullptr)
    for (const char* p = third_dot; p > start;)
      if (*--p == '.') {
        fourth_dot = p;
        break;
      }
  const int second_length = static_cast<int>(last_dot - second_start);
  const char* const top = last_dot + 1;
  const int top_length = static_cast<int>(end - top);
  // The labels in front of the suffix: the third from the right is the name, the rest the prefix.
  auto name_before_suffix = [&](int more_than) {
    // For "eu.zelq.co.uk", count 4 gives the name "zelq" and the prefix "eu". For "zelq.co.uk",
    // count 3 makes everything before the suffix the name and leaves the prefix missing.
    if (count > more_than && third_dot != nullptr) {
      name_view = span(third_dot + 1, second_dot);
      prefix_view = span(start, third_dot);
    } else {
      name_view = span(start, second_dot);
    }
  };
  if (label_is(top, top_length, "br") && label_is(second_start, second_length, "nom")) {
    suffix_view = span(second_start, end);
    // Names under nom.br take two labels: "a.b.nom.br" has the name "a.b", and only a fifth label,
    // as in "x.a.b.nom.br", becomes the prefix "x".
    if (count > 4 && fourth_dot != nullptr) {
      name_view = span(fourth_dot + 1, second_dot);
      prefix_view = span(start, fourth_dot);
    } else {
      name_view = span(start, second_dot);
    }
  } else if (label_is(top, top_length, "am") && label_in(second_start, second_length, {"north", "south"})) {
    // Here the top level covers both labels too: "zelq.north.am" has "north.am" as suffix and as
    // top level.
    suffix_view = top_level_view = span(second_start, end);
    name_before_suffix(3);
    host_view = span(start, end);
    domain_view = span(name_view.start, end);
    return;
  } else if (is_known_second_level(top, top_length, second_start, second_length)) {
    suffix_view = span(second_start, end);
    name_before_suffix(3);
  } else {
    suffix_view = top_level_view;
    // With a one-label suffix, everything left of the name is prefix, however many labels:
    // "a.b.zelq.com" gives "a.b".
    name_view = span(second_start, last_dot);
    prefix_view = span(start, second_dot);
  }
  domain_view = span(name_view.start, end);
  host_view = span(prefix_view.exists() ? prefix_view.start : name_view.start, end);
}

void url_domain::create(const char* text) {
  // A throw here leaves before the first copy, so the texts are never a mix of two hosts.
  parse(text);
  name = text_of(name_view);
  suffix = text_of(suffix_view);
  domain = text_of(domain_view);
  prefix = text_of(prefix_view);
  top_level = text_of(top_level_view);
  host = text_of(host_view);
  name_unicode = idn_to_unicode(name.c_str());
}

bool url_domain::try_create(const char* text) {
  try {
    create(text);
  } catch (...) {
    return false;
  }
  return true;
}

string url_domain::name_of(const string& host) {
  url_domain d;
  return d.try_create(host.c_str()) ? d.name : string();
}

string url_domain::domain_of(const string& host) {
  url_domain d;
  return d.try_create(host.c_str()) ? d.domain : string();
}

string url_domain::get_host_without_www(const char* text) {
  url_domain d;
  // Calls parse directly, so unlike name_of and domain_of it lets the exception for a host such as
  // "a..b" through to the caller.
  d.parse(text);
  return text_of(d.host_view);
}
