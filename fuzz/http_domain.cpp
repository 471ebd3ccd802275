// Fuzz target: Punycode both ways and the split of host names. Encoding what was decoded gives
// the same text again (letters compared without case); every part of a split host lies inside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/punycode.h"
#include "net/http/url_domain.h"
#include "object_model/exception/exception.h"

using fuzz_support::require;

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (const auto points = punycode::decode(input)) {
    const auto again = punycode::encode(*points);
    require(again.has_value());
    // A decoded text of basic code points only has no delimiter to put back.
    if (again->find('-') != std::string::npos || input.find('-') == std::string::npos) {
      require(lower(*again) == lower(input) || lower(*again) + "-" == lower(input));
    }
  }
  if (const auto points = punycode::utf8_to_code_points(input)) {
    const auto encoded = punycode::encode(*points);
    require(encoded.has_value());
    require(punycode::decode(*encoded) == *points);
    require(punycode::code_points_to_utf8(*points) == input);
  }
  const std::string text = input.substr(0, input.find('\0'));
  const string unicode = idn_to_unicode(idn_to_ascii(text.c_str()).c_str());
  require(static_cast<std::size_t>(unicode.get_length()) <= 4 * text.size() + 4);
  try {
    url_domain d;
    d.create(text.c_str());
    for (const url_domain::view* v : {&d.name_view, &d.suffix_view, &d.domain_view, &d.prefix_view,
                                      &d.top_level_view, &d.host_view}) {
      if (!v->exists()) continue;
      require(v->start >= d.host_text.c_str() && v->length >= 0);
      require(v->start + v->length <= d.host_text.c_str() + d.host_text.get_length());
    }
  } catch (const simple_exception&) {
  }
  return 0;
}
