// Fuzz target: the script tokenizer over arbitrary text. Every token lies inside the text, the
// scan ends within a bounded number of tokens, and positions, sub-scanners and the syntax error
// text stay in range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "script/script_scanner.h"
#include "script/script_var.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  script_scanner scanner{string(text.c_str())};
  const int32 length = scanner.range_end;
  require(length >= 0 && static_cast<std::size_t>(length) <= size);
  int32 previous_start = -1;
  // Every token takes at least one byte, so there are at most length + 1 of them.
  for (int32 count = 0; scanner.token != TK_EOF; ++count) {
    require(count <= length);
    require(scanner.token_start > previous_start && scanner.token_start < length);
    require(scanner.token_end >= scanner.token_start - 1 && scanner.token_end < length + 1);
    previous_start = scanner.token_start;
    (void)script_scanner::token_name(scanner.token);
    // Positions count from the start of the text; a few suffice and keep the run linear.
    if (count < 8) (void)scanner.position_text(scanner.token_start);
    try {
      scanner.expect(TK_KW_NEW);
    } catch (const script_exception& e) {
      require(e.text.begins("Got "));
      scanner.next_token();
    }
  }
  (void)scanner.text_since(0);
  auto sub = scanner.sub_scanner(length / 2);
  for (int32 count = 0; sub->token != TK_EOF; ++count) {
    require(count <= length);
    sub->next_token();
  }
  return 0;
}
