// Fuzz target: query parameters and form decoding of URLs. The input is split at its first zero
// byte into a key and a url. The decoded text is never longer than the input and holds no zero
// byte; a found value is a part of the url.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quelm/url_query.h"
#include "text/string.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string key = zero == std::string::npos ? std::string("a") : input.substr(0, zero);
  const std::string url = zero == std::string::npos ? input : input.substr(zero + 1);
  const std::string text = url.substr(0, url.find('\0'));

  string decoded;
  quelm::url_decode(decoded, text.c_str());
  require(static_cast<std::size_t>(decoded.get_length()) <= text.size());
  require(std::strlen(decoded.c_str()) == static_cast<std::size_t>(decoded.get_length()));

  string value = "untouched";
  if (quelm::url_query_get_param(value, key.c_str(), text.c_str())) {
    require(value.is_empty() || text.find(value.c_str()) != std::string::npos);
  } else {
    require(std::strcmp(value.c_str(), "untouched") == 0);
  }
  return 0;
}
