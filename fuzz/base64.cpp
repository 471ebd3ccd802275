// Fuzz target: Base64. Any bytes encode to four characters of the alphabet per started group
// and decode back to themselves; decoding any text reads only its own bytes, gives at most three
// bytes per four characters, and what it gives encodes and decodes to itself again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "object_model/exception/exception.h"
#include "text/string.h"
#include "text/unicode/base64.h"

using fuzz_support::require;

namespace {

bool same(const string& a, const void* b, std::size_t size) {
  return static_cast<std::size_t>(a.get_length()) == size && (size == 0 || std::memcmp(a.c_str(), b, size) == 0);
}

struct collect final : str::base64::sink {
  string bytes;
  void put(const char* data, std::size_t size) override {
    require(size <= 3);
    bytes.append(data, static_cast<strsize>(size));
  }
};

const str::base64& coder() {
  static const str::base64 b;
  return b;
}

void round_trip(const std::uint8_t* data, std::size_t size) {
  const string encoded = coder().encode(data, size);
  require(static_cast<std::size_t>(encoded.get_length()) == (size + 2) / 3 * 4);
  for (strsize i = 0; i < encoded.get_length(); ++i)
    require(encoded[i] == '=' || std::strchr(str::base64::alphabet, encoded[i]) != nullptr);
  require(same(coder().decode(encoded), data, size));
}

void decode_any(const std::uint8_t* data, std::size_t size) {
  // Counted text without a terminator: a read past its end is an address error.
  const std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(text.get(), data, size);
  collect out;
  bool complete = true;
  try {
    coder().decode(out, text.get(), size);
  } catch (const io_exception&) {
    complete = false;
  }
  require(static_cast<std::size_t>(out.bytes.get_length()) <= size / 4 * 3);
  // Whole groups decoded so far are bytes like any others: they go round again unchanged.
  const string again = coder().encode(out.bytes.c_str(), static_cast<std::size_t>(out.bytes.get_length()));
  require(same(coder().decode(again), out.bytes.c_str(), static_cast<std::size_t>(out.bytes.get_length())));
  if (complete && out.bytes.get_length() > 0) {
    // A text that decoded without a fault is as long as the encoding of what it gave, up to the
    // padded group that ends it or the first NUL.
    require(static_cast<std::size_t>(again.get_length()) <= size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  round_trip(data, size);
  decode_any(data, size);
  return 0;
}
