// The chunked-body decoder that the HTTP and SIP sockets drive: the same data, chunk ends and end
// of body however the bytes are cut into reads, the line ends each rule set takes, and every
// refusal with the bound that causes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "net/http/message_grammar.h"

namespace chunk_decoder_fixture {

using http::grammar::chunk_decoder;
using outcome = chunk_decoder::outcome;

// What a run of the decoder gave: the data with "|" after each chunk's end, how it ended, and the
// bytes after the body's end once it ended.
struct run {
  std::string data;
  outcome result = outcome::more;
  std::string rest;
  bool operator==(const run&) const = default;
};

std::ostream& operator<<(std::ostream& out, const run& r) {
  return out << "data \"" << r.data << "\" outcome " << static_cast<int>(r.result) << " rest \"" << r.rest << "\"";
}

// Feeds `bytes` in reads ending at each of `cuts`, then the rest, until the body ends or fails.
run decode(const std::string& bytes, const std::vector<std::size_t>& cuts, const chunk_decoder::rules& rules = {}) {
  chunk_decoder decoder;
  decoder.start(rules);
  run out;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (const std::size_t to : ends) {
    if (to < from) continue;
    std::size_t used = 0;
    out.result = decoder.feed(bytes.data() + from, to - from, used, [&](const char* d, std::size_t n, bool end) {
      out.data.append(d, n);
      if (end) out.data += '|';
      return true;
    });
    if (out.result != outcome::more) {
      if (out.result == outcome::done) out.rest = bytes.substr(from + used);
      return out;
    }
    from = to;
  }
  return out;
}

run whole(const std::string& bytes, const chunk_decoder::rules& rules = {}) { return decode(bytes, {}, rules); }

run byte_by_byte(const std::string& bytes, const chunk_decoder::rules& rules = {}) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
  return decode(bytes, cuts, rules);
}

chunk_decoder::rules crlf_only() {
  chunk_decoder::rules r;
  r.crlf_only = true;
  return r;
}

TEST(ChunkDecoder, EveryCutOfTheBytesGivesTheSameDataChunkEndsAndRest) {
  struct row {
    std::string bytes;
    bool crlf_only;
    run expected;
  };
  const row rows[] = {
      {"5\r\nhello\r\na;name=v\r\n0123456789\r\n0\r\n\r\nNEXT", true, {"hello|0123456789|", outcome::done, "NEXT"}},
      {"3\r\nabc\r\n0\r\nX-Sum: 1\r\nX-More: 2\r\n\r\n", true, {"abc|", outcome::done, ""}},
      {"1A \t;ext\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n0;last\r\n\r\nX", true, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ|", outcome::done, "X"}},
      // LF alone ends lines and chunks where the rules allow it, mixed with CR LF.
      {"2\nok\n3\r\nabc\n0\nT: 1\r\n\nrest", false, {"ok|abc|", outcome::done, "rest"}},
      // Not yet ended: the data so far, in the middle of a trailer.
      {"4\r\nabcd\r\n0\r\nT: 1\r\n", true, {"abcd|", outcome::more, ""}},
  };
  std::mt19937 random(7);
  for (const row& r : rows) {
    const chunk_decoder::rules rules = r.crlf_only ? crlf_only() : chunk_decoder::rules{};
    EXPECT_EQ(whole(r.bytes, rules), r.expected) << r.bytes;
    EXPECT_EQ(byte_by_byte(r.bytes, rules), r.expected) << r.bytes;
    for (int round = 0; round < 50; ++round) {
      std::vector<std::size_t> cuts;
      std::uniform_int_distribution<std::size_t> at(0, r.bytes.size());
      for (int c = 0; c < 3; ++c) cuts.push_back(at(random));
      std::sort(cuts.begin(), cuts.end());
      EXPECT_EQ(decode(r.bytes, cuts, rules), r.expected) << r.bytes << " cut at " << cuts[0] << "," << cuts[1] << "," << cuts[2];
    }
  }
}

TEST(ChunkDecoder, RefusalsAreTheSameWholeAndByteByByte) {
  chunk_decoder::rules small_body;
  small_body.body_limit = 4;
  chunk_decoder::rules small_trailer;
  small_trailer.trailer_limit = 8;  // "T: 12\r\n" is 7, the empty line 2 more
  struct row {
    std::string bytes;
    chunk_decoder::rules rules;
    outcome expected;
  };
  const row rows[] = {
      // A CR that ends no line, in a size line, in an extension or in a trailer; a NUL.
      {"3\rx\r\nabc\r\n0\r\n\r\n", {}, outcome::bad_line_end},
      {"3;x\ry\r\nabc\r\n0\r\n\r\n", {}, outcome::bad_line_end},
      {"3\r\r\nabc\r\n0\r\n\r\n", {}, outcome::bad_line_end},
      {"0\r\nT: a\rb\r\n\r\n", {}, outcome::bad_line_end},
      {std::string("3;\0\r\nabc\r\n", 10), {}, outcome::bad_line_end},
      // LF alone where CR LF is due, after a size line and after data.
      {"3\nabc\r\n0\r\n\r\n", crlf_only(), outcome::bad_line_end},
      {"3\r\nabc\n0\r\n\r\n", crlf_only(), outcome::no_data_end},
      {"0\r\n\n", crlf_only(), outcome::bad_line_end},
      {"3\r\nabcX", {}, outcome::no_data_end},
      {"3\r\nabc\rX", {}, outcome::no_data_end},
      {"zz\r\n", {}, outcome::bad_size},
      {"-5\r\n", {}, outcome::bad_size},
      {"1000000000000000\r\n", {}, outcome::bad_size},
      {"\r\n", {}, outcome::bad_size},
      {"3\r\nabc\r\n2\r\n", small_body, outcome::too_large},
      {"0\r\nT: 12\r\n\r\n", small_trailer, outcome::trailer_too_large},
  };
  for (const row& r : rows) {
    const run once = whole(r.bytes, r.rules);
    EXPECT_EQ(once.result, r.expected) << r.bytes;
    EXPECT_EQ(byte_by_byte(r.bytes, r.rules), once) << r.bytes;
  }
  // The bounds themselves are allowed.
  EXPECT_EQ(whole("2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n", small_body).result, outcome::done);
  chunk_decoder::rules exact_trailer;
  exact_trailer.trailer_limit = 9;
  EXPECT_EQ(whole("0\r\nT: 12\r\n\r\n", exact_trailer).result, outcome::done);
  EXPECT_EQ(chunk_decoder::status(outcome::too_large), 413);
  EXPECT_EQ(chunk_decoder::status(outcome::bad_size), 400);
}

TEST(ChunkDecoder, ALineIsBoundedWithItsCrWhereverItIsCut) {
  // 4096 bytes before the LF (the CR among them) pass; one more is refused before its LF comes.
  const std::string at_limit = "1;" + std::string(4093, 'x') + "\r\n";
  EXPECT_EQ(whole(at_limit + "a\r\n0\r\n\r\n").result, outcome::done);
  EXPECT_EQ(byte_by_byte(at_limit + "a\r\n0\r\n\r\n").data, "a|");
  const std::string over = "1;" + std::string(4094, 'x') + "\r";
  EXPECT_EQ(whole(over).result, outcome::line_too_long);
  EXPECT_EQ(byte_by_byte(over).result, outcome::line_too_long);
  EXPECT_EQ(whole("0\r\nT: " + std::string(5000, 'v')).result, outcome::line_too_long);
}

TEST(ChunkDecoder, AReceiverThatSaysStopEndsTheFeedAfterItsPiece) {
  chunk_decoder decoder;
  decoder.start({});
  const std::string bytes = "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  std::size_t used = 0;
  int pieces = 0;
  const outcome result = decoder.feed(bytes.data(), bytes.size(), used, [&](const char*, std::size_t, bool) {
    ++pieces;
    return false;
  });
  EXPECT_EQ(result, outcome::stopped);
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(used, 6u);
  // A new start forgets a body left half-read.
  decoder.start({});
  std::string data;
  EXPECT_EQ(decoder.feed(bytes.data(), bytes.size(), used,
                         [&](const char* d, std::size_t n, bool) {
                           data.append(d, n);
                           return true;
                         }),
            outcome::done);
  EXPECT_EQ(data, "abcde");
}

}  // namespace chunk_decoder_fixture
