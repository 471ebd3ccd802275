// Query parameters and form decoding.
#include "quelm/url_query.h"

#include <cstring>
#include <string>

#include "text/escape.h"

namespace quelm {

namespace {

// The position just past "<lead><key><tail>" in the url, or null.
const char* url_find_after(const char* url, char lead, const char* key, char tail) {
  std::string needle(1, lead);
  needle += key;
  needle += tail;
  const char* found = std::strstr(url, needle.c_str());
  return found == nullptr ? nullptr : found + needle.size();
}

}  // namespace

bool url_query_get_param(string& value, const char* key, const char* url) {
  if (key == nullptr || url == nullptr || *key == 0) return false;
  const char* start = url_find_after(url, '?', key, '=');
  if (start == nullptr) start = url_find_after(url, '&', key, '=');
  if (start != nullptr) {
    const char* end = std::strchr(start, '&');
    value = end == nullptr ? string(start) : string(start, static_cast<strsize>(end - start));
    return true;
  }
  if (url_find_after(url, '?', key, '&') != nullptr || url_find_after(url, '&', key, '&') != nullptr) {
    value = "";
    return true;
  }
  return false;
}

void url_decode(string& out, const char* text) { out = ::url_decode(text, -1, url_nul::drop); }

}  // namespace quelm
