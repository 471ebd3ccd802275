// Fuzz target: free-text dates and spans. The first byte is the day/month selector, the rest the
// text, read as a date-or-span and as a span alone. A span text always gives a span; the
// selector only halves and the counter only doubles; a time written in the fixed layout with
// "UTC" reads back as that time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "object_model/exception/exception.h"
#include "text/string.h"
#include "values/datetime.h"

using fuzz_support::require;

namespace {

// The faults the readers report: out-of-range numbers and fields, unknown unit words, and the
// bare texts of date arithmetic.
template <class F>
void reporting(F&& read) {
  try {
    read();
  } catch (const invalid_argument_exception&) {
  } catch (const not_implemented&) {
  } catch (const char*) {
  }
}

void parse(const char* text, std::int32_t selector_in, bool utc) {
  reporting([&] {
    std::int32_t selector = selector_in;
    std::int32_t counter = 1;
    const datetime::value v = datetime::parse_text(nullptr, nullptr, text, selector, counter, utc);
    require(selector >= 0 && selector <= selector_in);
    // One ambiguous pair at most: the counter doubles once or stays.
    require(counter == 1 || counter == 2);
    if (v.is_span()) (void)v.get_span();
    else (void)v.get_time();
  });
  reporting([&] {
    const datetime::value span = datetime::parse_span_text(nullptr, nullptr, text);
    require(span.is_span());
    (void)span.get_span();
  });
  reporting([&] {
    bool success = false;
    (void)datetime::calendar::strtotime_from(nullptr, text, datetime::time(86400 * 365), success);
  });
}

// A time from the input's first bytes, written as "YYYY-MM-DD HH:MM:SS UTC", reads back whole.
void fixed_layout(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  std::uint32_t seconds = 0;
  std::memcpy(&seconds, data, 4);
  // 1970 to 2038: what the four-digit layout and every runtime hold.
  const datetime::time t(static_cast<std::int64_t>(seconds & 0x7FFFFFFFu));
  const string text = t.format("%Y-%m-%d %H:%M:%S UTC");
  require(!text.is_empty());
  std::int32_t selector = 0, counter = 1;
  require(datetime::calendar::strtotime_utc(nullptr, text, selector, counter) == t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t selector = data[0];
  // Long texts say nothing more than short ones and the relative part costs per term.
  const std::size_t length = size - 1 < 4096 ? size - 1 : 4096;
  const std::string text(reinterpret_cast<const char*>(data + 1), length);
  parse(text.c_str(), selector, false);
  parse(text.c_str(), selector, true);
  fixed_layout(data + 1, size - 1);
  return 0;
}
