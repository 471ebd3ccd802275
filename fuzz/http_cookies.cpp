// Fuzz target: the cookie header and set-cookie parsers, and the client's choice of the cookies
// that go to a URL with the reading of their expiry dates. Every name and value is a part of the
// input, set-cookie leaves at most one cookie per name, the header text of what was parsed parses
// again into as many cookies, and a URL never gets a cookie the jar does not hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/cookies.h"
#include "net/http/http_system.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.substr(0, input.find('\0'));
  http::cookies header;
  header.parse_cookie_header(text.c_str());
  for (int i = 0; i < header.get_size(); ++i) {
    require(text.find(header[i]->name.c_str()) != std::string::npos);
    require(text.find(header[i]->value.get_string().c_str()) != std::string::npos);
  }
  http::cookies set;
  set.parse_set_cookie(text.c_str());
  set.parse_set_cookie(text.c_str());
  require(set.get_size() <= 1);
  if (set.get_size() == 1) {
    const string again = set[0]->get_cookie_string();
    http::cookies reread;
    reread.parse_set_cookie(again.c_str());
    require(reread.get_size() == 1 && reread[0]->name == set[0]->name);
    for (const char* url : {"http://h/", "https://a.h/deep/path", "http://127.0.0.1/x"}) {
      const string sent = http::matching_cookie_header(set, url, 1700000000, "h");
      require(sent.is_empty() || sent == set[0]->name + "=" + set[0]->value.get_string() + ";");
    }
  }
  const long long when = http::parse_cookie_date(text.c_str());
  require(when == -1 || when >= -11644473600LL);
  return 0;
}
