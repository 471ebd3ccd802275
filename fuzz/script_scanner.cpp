// Fuzz target: the script tokenizer over arbitrary text. Every token lies inside the text, the
// scan ends within a bounded number of tokens, and positions, sub-scanners and the syntax error
// text stay in range. A scanner that reads the text's token list sees what one reading the
// characters sees, over the whole text and over ranges between tokens.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

  script_scanner characters{string(text.c_str())};
  script_scanner listed(std::make_shared<const script_source>(string(text.c_str())));
  std::vector<int32> starts;
  const auto same = [](script_scanner& a, script_scanner& b, std::vector<int32>* starts_out) {
    for (int32 count = 0;; ++count) {
      require(count <= a.range_end - a.range_start + 1);
      require(a.token == b.token && a.token_start == b.token_start && a.token_end == b.token_end &&
              a.last_token_end == b.last_token_end && a.text == b.text &&
              a.line_break_before_token() == b.line_break_before_token());
      if (a.token == TK_EOF) return;
      if (starts_out != nullptr) starts_out->push_back(a.token_start);
      a.next_token();
      b.next_token();
    }
  };
  same(characters, listed, &starts);
  // Ranges that start at a token and end at the text's end or where a later token starts, and a
  // few that start anywhere.
  for (std::size_t i = 0; i < starts.size() && i < 16; ++i) {
    const int32 from = starts[i * starts.size() / 16 % starts.size()];
    for (const int32 to : {length, starts[(i * 7 + 3) % starts.size()], from + static_cast<int32>(i)}) {
      script_scanner a(&characters, from, to);
      script_scanner b(&listed, from, to);
      same(a, b, nullptr);
    }
    script_scanner a(&characters, static_cast<int32>(i * 5), length - static_cast<int32>(i));
    script_scanner b(&listed, static_cast<int32>(i * 5), length - static_cast<int32>(i));
    same(a, b, nullptr);
  }
  return 0;
}
