// Fuzz target: the chunked-body decoder of the HTTP and SIP sockets. The first byte picks the rules
// (CR LF only, small bounds), the second and third where the body is cut into reads; the rest is the
// body. Fed whole, fed cut and fed byte by byte, it gives the same data, chunk ends, outcome and
// rest; data never outgrows what was fed nor its bound, and a done body took its empty line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/http/message_grammar.h"

using fuzz_support::require;
using http::grammar::chunk_decoder;

namespace {

struct run {
  std::string data;
  chunk_decoder::outcome result = chunk_decoder::outcome::more;
  std::size_t used = 0;
  bool operator==(const run&) const = default;
};

run decode(const std::string& body, const std::vector<std::size_t>& cuts, const chunk_decoder::rules& rules) {
  chunk_decoder decoder;
  decoder.start(rules);
  run out;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(body.size());
  for (const std::size_t to : ends) {
    if (to < from) continue;
    std::size_t used = 0;
    out.result = decoder.feed(body.data() + from, to - from, used, [&](const char* d, std::size_t n, bool end) {
      require(n > 0 && d >= body.data() && d + n <= body.data() + body.size());
      out.data.append(d, n);
      if (end) out.data += '|';
      return true;
    });
    if (out.result != chunk_decoder::outcome::more) {
      if (out.result == chunk_decoder::outcome::done) {
        require(used <= to - from);
        out.used = from + used;
      }
      return out;
    }
    require(used == to - from);
    from = to;
  }
  out.used = from;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  chunk_decoder::rules rules;
  rules.crlf_only = (data[0] & 1) != 0;
  if ((data[0] & 2) != 0) rules.body_limit = data[0] >> 2;
  if ((data[0] & 4) != 0) rules.trailer_limit = data[1] & 31;
  if ((data[0] & 8) != 0) rules.line_limit = 8;
  const std::string body(reinterpret_cast<const char*>(data) + 3, size - 3);
  const run whole = decode(body, {}, rules);
  require(whole.used <= body.size());
  std::size_t data_bytes = 0;
  for (const char c : whole.data) data_bytes += c != '|' ? 1 : 0;
  require(data_bytes <= body.size() && data_bytes <= rules.body_limit);
  if (whole.result == chunk_decoder::outcome::done)
    require(data_bytes < whole.used && whole.used >= 3 && body[whole.used - 1] == '\n');
  std::vector<std::size_t> cuts = {data[1] % (body.size() + 1), data[2] % (body.size() + 1)};
  if (cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
  require(decode(body, cuts, rules) == whole);
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < body.size(); ++i) every.push_back(i);
  require(decode(body, every, rules) == whole);
  return 0;
}
