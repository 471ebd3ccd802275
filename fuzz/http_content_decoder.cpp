// Fuzz target: the content decoding of HTTP bodies (gzip, deflate in its zlib wrapper or raw).
// The first byte picks the coding and where the data is split into two writes; the decoded bytes
// and whether the stream ended whole must not depend on the split, and the sink's bound stops the
// decoding of a bomb.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/content_decoder.h"

using fuzz_support::require;

namespace {

constexpr std::size_t bound = 1u << 20;

struct outcome {
  std::string out;
  bool written = true;
  bool whole = false;
};

outcome decode(http::content_decoder::coding coding, const std::string& input, std::size_t split) {
  outcome o;
  http::content_decoder decoder(coding);
  const http::content_decoder::sink sink = [&o](const char* bytes, std::size_t count) {
    if (o.out.size() + count > bound) return false;
    o.out.append(bytes, count);
    return true;
  };
  o.written = decoder.write(input.data(), split, sink) && decoder.write(input.data() + split, input.size() - split, sink);
  o.whole = o.written && decoder.finish();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto coding = (data[0] & 1) != 0 ? http::content_decoder::coding::deflate : http::content_decoder::coding::gzip;
  const std::size_t split = input.empty() ? 0 : (data[0] >> 1) % (input.size() + 1);
  const outcome whole = decode(coding, input, input.size());
  const outcome parts = decode(coding, input, split);
  require(whole.out.size() <= bound && parts.out.size() <= bound);
  require(whole.written == parts.written && whole.whole == parts.whole);
  // Once both decoded all they were given, they gave the same bytes.
  if (whole.written) require(whole.out == parts.out);
  return 0;
}
