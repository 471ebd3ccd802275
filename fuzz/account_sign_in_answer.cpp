// Fuzz target: the account service's sign-in answer reader over any text, the first byte giving
// the request's status. The code is one of 0-7; only a "response" whose "id" is "auth" signs in,
// and an answer that is no "response" reads as no answer (6, for status 2) or another (7).
#include <cstddef>
#include <cstdint>

#include "account/sign_in_answer.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const long long status = data[0] % 6;
  const string text(reinterpret_cast<const char*>(data + 1), static_cast<strsize>(size - 1));
  vantorp::sign_in_answer answer;
  const int code = answer.read(nullptr, text, status);
  require(code >= vantorp::sign_in_ok && code <= vantorp::sign_in_other);
  require((code == vantorp::sign_in_ok) == (answer.is_response && answer.id == "auth"));
  if (!answer.is_response) {
    require(code == (status == 2 ? vantorp::sign_in_no_answer : vantorp::sign_in_other));
    require(answer.sessid.is_empty() && answer.passhash.is_empty());
  }
  return 0;
}
