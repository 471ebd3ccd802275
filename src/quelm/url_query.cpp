// Query parameters and form decoding.
#include "quelm/url_query.h"

#include <cstring>
#include <string>

namespace quelm {

namespace {

int url_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

void url_decode(string& out, const char* text) {
  std::string decoded;
  if (text != nullptr) {
    for (const char* p = text; *p != 0; ++p) {
      if (*p == '+') {
        decoded += ' ';
      } else if (*p == '%' && p[1] == '%') {
        decoded += '%';
        ++p;
      } else if (*p == '%' && p[1] != 0 && url_hex_digit(p[1]) >= 0 && url_hex_digit(p[2]) >= 0) {
        const int byte = url_hex_digit(p[1]) * 16 + url_hex_digit(p[2]);
        if (byte != 0) decoded += static_cast<char>(byte);
        p += 2;
      } else {
        decoded += *p;
      }
    }
  }
  out = string(decoded.c_str(), static_cast<strsize>(decoded.size()));
}

}  // namespace quelm
