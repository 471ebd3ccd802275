// Fuzz target: the account service's login page reader over any text. A page it takes has a
// pre-login session, and the hosts it lists are never empty.
#include <cstddef>
#include <cstdint>

#include "account/login_page.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string text(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  vantorp::login_page page;
  const bool usable = page.read(nullptr, text);
  require(!usable || page.sessid.has_char());
  const string_array<> hosts = page.brother_hosts();
  for (int i = 0; i < hosts.get_count(); ++i) require(hosts[i].has_char() && hosts[i].find(';') < 0);
  require(page.has_form || (page.email_field.is_empty() && page.submit_field.is_empty()));
  return 0;
}
