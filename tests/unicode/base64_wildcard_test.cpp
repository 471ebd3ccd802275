// Base64 against the RFC 4648 test vectors and its failures; wildcard matching.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/memory_file.h"
#include "streams/serializable.h"
#include "text/string.h"
#include "text/unicode/base64.h"
#include "text/unicode/wildcard.h"

namespace {

// The length is passed along because a string built from the pointer alone would end at the first
// NUL byte.
std::string bytes_of(const string& s) { return std::string(s.c_str(), s.get_length()); }

TEST(Base64, Rfc4648VectorsBothWays) {
  const str::base64 codec;
  // One leftover byte gives two "=" and two leftover bytes give one, so "f" becomes "Zg==" and
  // "fo" becomes "Zm8=". Each pair is checked in both directions.
  const struct {
    const char* plain;
    const char* encoded;
  } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
                 {"ab", "YWI="},   {"a", "YQ=="}};
  for (const auto& v : vectors) {
    EXPECT_EQ(bytes_of(codec.encode(v.plain)), v.encoded);
    EXPECT_EQ(bytes_of(codec.decode(v.encoded)), v.plain);
  }
  EXPECT_EQ(bytes_of(codec.decode("YWJjYWI=")), "abcab");
  // Every byte value survives, NULs included: the length is the number of decoded bytes.
  std::string all;
  // The 256 bytes form 85 groups of three and one leftover byte, so the padded ending is covered
  // too.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const string encoded = codec.encode(all.data(), all.size());
  EXPECT_EQ(bytes_of(codec.decode(encoded.c_str())), all);
  // The sixteen bits of NUL and "a" and the eight of the last NUL split into 0, 6, 4, 0, which are
  // the letters A, G, E, A. The length 3 is given because the literal contains NULs.
  EXPECT_EQ(bytes_of(codec.decode("AGEA")), std::string("\0a\0", 3));
}

std::string file_text(memory_file& file) { return std::string(reinterpret_cast<const char*>(file.get_data()), file.get_size()); }

// A reader that hands out one byte per call, as a pipe or socket may.
class trickle_file : public memory_file {
public:
  using memory_file::memory_file;
  // A zero count is passed on unchanged, and anything larger is cut to one byte. A caller that
  // takes a short read for the end of the input would stop after the first byte.
  memsize read(void* data, memsize count) override { return memory_file::read(data, count < 1 ? count : 1); }
};

TEST(Base64, StreamForms) {
  const str::base64 codec;
  // Seven bytes make two whole groups and one leftover. Padding after the first short read would
  // start the text with "Zg==" instead of "Zm9v".
  trickle_file plain(nullptr, "foobar!", 7);
  memory_file text;
  codec.encode(text, plain);
  EXPECT_EQ(file_text(text), "Zm9vYmFyIQ==");  // short reads still fill whole groups

  // Decoding reads nothing after the first padded group.
  trickle_file encoded(nullptr, "YWI=YWJj", 8);
  memory_file bytes;
  codec.decode(bytes, encoded);
  EXPECT_EQ(file_text(bytes), "ab");
  EXPECT_EQ(encoded.get_position(), 4);

  memory_file empty, nothing;
  // Empty input is not an incomplete group: it gives empty output and no exception.
  codec.decode(nothing, empty);
  EXPECT_EQ(nothing.get_size(), 0u);

  // A cut last group fails after the whole groups before it were written.
  memory_file cut(nullptr, "YWJjYW", 6), partial;
  EXPECT_THROW(codec.decode(partial, cut), io_exception);
  EXPECT_EQ(file_text(partial), "abc");
}

TEST(Base64, MemoryBlockForms) {
  const str::base64 codec;
  memory block;
  block.assign("\0ab", 3);
  EXPECT_EQ(bytes_of(codec.encode(block)), "AGFi");
  memory decoded;
  // The block starts with twelve bytes, so the size of 3 below shows that decoding replaces the
  // contents and does not append. Empty text accordingly leaves an empty block.
  decoded.assign("old contents", 12);
  codec.decode(decoded, "AGEA");
  ASSERT_EQ(decoded.get_size(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.get_data()), 3), std::string("\0a\0", 3));
  codec.decode(decoded, "");
  EXPECT_EQ(decoded.get_size(), 0u);
}

// Both methods must handle the fields in the same order, number before text, because read takes
// the values in the order in which write put them.
struct pair_object : file::serializable {
  int32 number = 0;
  string text;
  void write(file::ostream& stream) const override {
    stream.write(number);
    stream.write(text);
  }
  void read(file::istream& stream) override {
    stream.read(number);
    stream.read(text);
  }
};

TEST(Base64, ObjectsTravelThroughAMemoryFile) {
  const str::base64 codec;
  pair_object source;
  source.number = -70000;
  // The text includes a two-byte UTF-8 character, and its bytes must come back unchanged.
  source.text = "h\xC3\xA9llo";
  const string encoded = codec.encode(source);
  // The text is exactly the object's serialised bytes.
  memory_file direct;
  {
    file::byte_ostream stream(&direct);
    source.write(stream);
  }
  EXPECT_EQ(bytes_of(encoded), bytes_of(codec.encode(direct.get_data(), direct.get_size())));
  pair_object copy;
  codec.decode(copy, encoded.c_str());
  EXPECT_EQ(copy.number, -70000);
  EXPECT_EQ(bytes_of(copy.text), bytes_of(source.text));
}

TEST(Base64, DecodingStopsAfterThePaddedGroup) {
  EXPECT_EQ(bytes_of(str::base64().decode("YQ==YWJj")), "a");
}

// Success gives a fixed text as well, so both outcomes can be compared in the same way. An
// exception of another type is not caught and fails the test.
std::string decode_error(const char* text) {
  try {
    str::base64().decode(text);
  } catch (const io_exception& e) {
    return e.get_message_text();
  }
  return "no error";
}

TEST(Base64, Failures) {
  using testing::EndsWith;
  // The message text ends with the exception's own message (the call stack comes first).
  EXPECT_THAT(decode_error("YWJ"), EndsWith("\nInput file incomplete.\n"));
  // Line breaks and spaces are not skipped, so encoded text that was wrapped into lines must be
  // joined before decoding.
  EXPECT_THAT(decode_error("YW\nJj"), EndsWith("\nIllegal character '\na' in input spfile->\n"));
  EXPECT_THAT(decode_error("YW J"), EndsWith("\nIllegal character ' a' in input spfile->\n"));
  // "=" is padding, never a zero digit.
  EXPECT_THAT(decode_error("=WJj"), EndsWith("\nIllegal character '=a' in input spfile->\n"));
  EXPECT_THAT(decode_error("Y=Jj"), EndsWith("\nIllegal character '=a' in input spfile->\n"));
  // "=" in third place is accepted only if the fourth character is "=" too, as in "YQ==".
  EXPECT_THAT(decode_error("YW=j"), EndsWith("\nIllegal character '=a' in input spfile->\n"));
  EXPECT_EQ(decode_error("YWJj"), "no error");
}

TEST(Wildcard, Table) {
  // The pattern "*.*" also matches text without a dot, even empty text. In "*x?" against "xxy",
  // the first x leaves "?" on the second x with y unmatched, so the matcher has to retry from the
  // second x. "zzazzczzb" fails because its only c comes before the b.
  const struct {
    const char* pattern;
    const char* text;
    bool exact, ci;
  } cases[] = {
      {"*", "", true, true},
      {"*", "anything.at.all", true, true},
      {"*.*", "", true, true},
      {"*.*", "noext", true, true},
      {"*.txt", "a.txt", true, true},
      {"*.txt", "a.txt.txt", true, true},  // the suffix twice: the later occurrence is found
      {"*.txt", "A.TXT", false, true},
      {"*.txt", "a.txt.bak", false, false},
      {"?", "x", true, true},
      {"?", "", false, false},
      {"?", "\xC3\xA9", false, false},  // "?" is one byte, not one character
      {"a?b", "ab", false, false},
      {"a?b", "axb", true, true},
      {"*x?", "xxy", true, true},  // needs backtracking over the first x
      {"*?", "x", true, true},
      {"*a*b*c", "zzazzbzzc", true, true},
      {"*a*b*c", "zzazzczzb", false, false},
      {"a*", "a", true, true},
      {"**", "", true, true},
      {"abc", "abc", true, true},
      {"abc", "ABC", false, true},
      {"abc", "abcd", false, false},
      {"", "", true, true},
      {"", "a", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str::wildcard_match(c.pattern, c.text), c.exact) << c.pattern << " ~ " << c.text;
    EXPECT_EQ(str::wildcard_match_ci(c.pattern, c.text), c.ci) << c.pattern << " ~ci " << c.text;
  }
  // Null text is accepted and matches "*", so this call needs no check beforehand.
  EXPECT_TRUE(str::wildcard_match("*", nullptr));
}

TEST(Wildcard, Helpers) {
  const char* p = "ab?c*";
  // The stop is the first wildcard of either kind, here "?" at offset 2 and not "*" at offset 4. A
  // pattern without wildcards gives null, as does a null pattern.
  EXPECT_EQ(wildcard_next_stop(p), p + 2);
  EXPECT_EQ(wildcard_next_stop("abc"), nullptr);
  EXPECT_EQ(wildcard_next_stop(nullptr), nullptr);
  const char* t = "xxABcd";
  // Only the first two characters of the needle count, so "ABzz" is found where "AB" stands.
  EXPECT_EQ(str::find_bounded(t, "ABzz", 2), t + 2);
  EXPECT_EQ(str::find_bounded(t, "ab", 2), nullptr);
  EXPECT_EQ(str::find_bounded_ci(t, "ab", 2), t + 2);
  EXPECT_EQ(str::find_bounded(t, "", 0), t);
  // With an empty needle the two functions differ: the exact one returns the start of the text,
  // this one its end at offset 6. Code that switches between them must handle an empty needle
  // itself.
  EXPECT_EQ(str::find_bounded_ci(t, "", 0), t + 6);
  EXPECT_EQ(str::find_bounded(t, "A", 2), nullptr);  // needle shorter than the count
}

}  // namespace
