// The binary serialisation format: number and string-prefix bytes, round trips of every scalar
// and string form, refused numbers, truncated input and crafted lengths and counts.
#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "object_model/type.h"
#include "streams/byte_stream.h"
#include "text/id.h"
#include "values/point.h"
#include "values/rect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Copies the whole content from the start up to get_size(), whatever the file's position is, so a
// test can call it straight after writing without seeking back.
bytes bytes_of(memory_file& f) { return bytes(f.get_data(), f.get_data() + f.get_size()); }

// Encodes one value into a memory file of its own, so the result holds the bytes of that value and
// nothing else. A literal such as "abc" arrives here as a char array reference and takes the C
// text form of write.
template <class T>
bytes written(const T& value) {
  memory_file f;
  file::byte_ostream out(&f);
  out.write(value);
  return bytes_of(f);
}

// A source that reads but cannot tell how much is left, as a pipe or a socket.
class pipe_file : public file::file {
public:
  explicit pipe_file(const bytes& data) : m_data(data) {}
  memsize read(void* data, memsize count) override {
    // The count is cut to what is left, so a read across the end comes back short and a later one
    // returns 0. Because m_at never passes m_data.size(), the unsigned subtraction cannot wrap.
    const memsize n = std::min<memsize>(count, static_cast<memsize>(m_data.size() - m_at));
    std::memcpy(data, m_data.data() + m_at, n);
    m_at += n;
    return n;
  }
  bytes m_data;
  // The read offset is open to the tests, which use it to see how much of the source a failed read
  // consumed.
  std::size_t m_at = 0;
};

// The header holds the number of magnitude bytes in its low bits and 0x40 for a negative value;
// the magnitude follows, lowest byte first and without leading zero bytes. For -256 the magnitude
// is 0x0100, two bytes, so the header is 0x42 and the bytes are 0x00, 0x01. Zero has no
// significant byte and is the header alone.
TEST(byte_stream, numbers_take_a_header_and_their_significant_bytes) {
  EXPECT_EQ(written(int32(0)), (bytes{0x00}));
  EXPECT_EQ(written(int32(255)), (bytes{0x01, 0xFF}));
  EXPECT_EQ(written(int32(256)), (bytes{0x02, 0x00, 0x01}));
  EXPECT_EQ(written(int32(-256)), (bytes{0x42, 0x00, 0x01}));
  EXPECT_EQ(written(int32(-1)), (bytes{0x41, 0x01}));
  EXPECT_EQ(written(uint64(1) << 56), (bytes{0x08, 0, 0, 0, 0, 0, 0, 0, 0x01}));
  // The magnitude here is 2^63, one more than int64 can hold as a positive number, so it has to be
  // formed as an unsigned value. The same applies to the int32 minimum below, with 2^31.
  EXPECT_EQ(written(std::numeric_limits<int64>::min()), (bytes{0x48, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(written(std::numeric_limits<uint64>::max()), (bytes{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(written(std::numeric_limits<int32>::min()), (bytes{0x44, 0, 0, 0, 0x80}));
  EXPECT_EQ(written(uint32(0xFFFFFFFF)), (bytes{0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The bytes match those of int32(-1): the width of the source type is not recorded, which is
  // what lets a reader use another width.
  EXPECT_EQ(written(int16_t(-1)), (bytes{0x41, 0x01}));
  EXPECT_EQ(written(uint16_t(0xFFFF)), (bytes{0x02, 0xFF, 0xFF}));
  EXPECT_EQ(written(char16_t(0x3042)), (bytes{0x02, 0x42, 0x30}));
  EXPECT_EQ(written(uint64(0x10000000000)), (bytes{0x06, 0, 0, 0, 0, 0, 0x01}));
  // Raw forms.
  EXPECT_EQ(written(true), (bytes{0x01}));
  // Characters, bool, floating point values and points carry no header, so their size in the
  // stream is fixed and the reader must know the type from the order of the fields.
  EXPECT_EQ(written('A'), (bytes{0x41}));
  EXPECT_EQ(written(static_cast<unsigned char>(0xFE)), (bytes{0xFE}));
  EXPECT_EQ(written(1.0f), (bytes{0x00, 0x00, 0x80, 0x3F}));
  // The coordinates are two plain four-byte integers, lowest byte first, so -1 is four 0xFF bytes
  // here and not the 0x41, 0x01 of the number form.
  EXPECT_EQ(written(point(1, -1)), (bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(written("abc"), (bytes{'a', 'b', 'c'}));  // a C text: no length, no terminator
}

// Writes the values one after another and reads them back in the same order from one file, so a
// read that takes too few or too many bytes also upsets the values after it. T must have no
// padding, since the results are compared as raw memory.
template <class T>
void expect_round_trip(const std::vector<T>& values) {
  memory_file f;
  file::byte_ostream out(&f);
  for (const T& v : values) out.write(v);
  // Writer and reader share the file's position, which stands at the end after the writes.
  f.seek_to_begin();
  file::byte_istream in(&f);
  for (const T& v : values) {
    T back{};
    in.read(back);
    ASSERT_FALSE(in.fail());
    // A comparison with == would reject a NaN that came back correctly and accept 0.0 in place of
    // -0.0; comparing the bytes gets both right.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof(T)), 0);
  }
  EXPECT_EQ(f.get_position(), static_cast<filesize>(f.get_size()));
}

TEST(byte_stream, every_scalar_round_trips) {
  expect_round_trip<bool>({false, true});
  expect_round_trip<char>({'\0', 'a', '\xFF'});
  expect_round_trip<unsigned char>({0, 127, 255});
  expect_round_trip<int16_t>({0, 1, -1, 255, -256, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()});
  expect_round_trip<uint16_t>({0, 1, 0xFF, 0x100, 0xFFFF});
  expect_round_trip<char16_t>({u'\0', u'a', u'\u3042', u'\uFFFF'});
  expect_round_trip<int32>({0, 1, -1, 255, 256, -256, 65535, 1 << 24, std::numeric_limits<int32>::min(),
                            std::numeric_limits<int32>::max()});
  expect_round_trip<uint32>({0, 1, 0xFF, 0xFFFFFF, 0x1000000, 0xFFFFFFFF});
  expect_round_trip<int64>({0, -1, int64(1) << 40, -(int64(1) << 48), std::numeric_limits<int64>::min(),
                            std::numeric_limits<int64>::max()});
  expect_round_trip<uint64>({0, uint64(1) << 32, uint64(1) << 56, std::numeric_limits<uint64>::max()});
  // The bit_cast value is a NaN with payload bits set. It survives only if the bits are carried
  // over as they are, and the same holds for the double below.
  expect_round_trip<float>({0.0f, -0.0f, 1.5f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                            std::bit_cast<float>(0x7FC12345u)});
  expect_round_trip<double>({0.0, -0.0, 1e-300, 1e300, std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(0x7FF0000000000123ull)});
  expect_round_trip<point>({point(0, 0), point(-5, 7), point(std::numeric_limits<int32>::min(), 3)});
  expect_round_trip<size>({size(640, 480), size(-1, 0)});
  expect_round_trip<rect>({rect(1, 2, 3, 4), rect(-1, -2, 100000, 7)});
}

// What counts is the number of magnitude bytes in the header, not the type that was written.
// int32(-7) is stored as 0x41, 0x07, so its single byte fits an int16_t.
TEST(byte_stream, widths_need_not_match_while_the_target_holds_the_bytes) {
  memory_file f;
  file::byte_ostream out(&f);
  out.write(int16_t(-5));
  out.write(int32(-7));
  out.write(uint16_t(9));
  f.seek_to_begin();
  file::byte_istream in(&f);
  int64 wide = 0;
  in.read(wide);
  EXPECT_EQ(wide, -5);
  int16_t narrow = 0;
  in.read(narrow);
  EXPECT_EQ(narrow, -7);
  uint64 u = 0;
  in.read(u);
  EXPECT_EQ(u, 9u);
  EXPECT_FALSE(in.fail());
}

// The prefix is just the bytes in front of the text; the test adds the length itself to get the
// full encoded size.
struct prefix_case {
  uint32 length;
  bytes prefix;
};

// Lengths up to 254 take one byte. 0xFF announces a number: 300 is 0x012C, hence 0xFF, 0x02, 0x2C,
// 0x01. The number 0xFFFF in that place announces a second number with the real length, used from
// 65534 on, because 0xFFFE in the first number marks the wide form and cannot stand for a length.
TEST(byte_stream, string_length_prefixes_at_their_boundaries) {
  const prefix_case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {254, {0xFE}},
      {255, {0xFF, 0x01, 0xFF}},
      {256, {0xFF, 0x02, 0x00, 0x01}},
      {300, {0xFF, 0x02, 0x2C, 0x01}},
      {65533, {0xFF, 0x02, 0xFD, 0xFF}},
      {65534, {0xFF, 0x02, 0xFF, 0xFF, 0x02, 0xFE, 0xFF}},
      {65535, {0xFF, 0x02, 0xFF, 0xFF, 0x02, 0xFF, 0xFF}},
      {100000, {0xFF, 0x02, 0xFF, 0xFF, 0x03, 0xA0, 0x86, 0x01}},
  };
  for (const prefix_case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    // Cycling letters make a shifted or misplaced block visible, which a run of one letter would
    // hide.
    for (uint32 i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
    const bytes out = written(string(text.data(), static_cast<strsize>(text.size())));
    ASSERT_EQ(out.size(), c.prefix.size() + c.length);
    EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.prefix.size())), c.prefix);

    memory_file f(nullptr, out.data(), static_cast<memsize>(out.size()));
    file::byte_istream in(&f);
    // The target starts with other text, so a read that appended to it, or left it alone for
    // length 0, would show.
    string back("old");
    in.read(back);
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(std::string(back.c_str(), static_cast<std::size_t>(back.get_length())), text);
    EXPECT_EQ(f.get_position(), static_cast<filesize>(out.size()));
  }
}

TEST(byte_stream, strings_round_trip_with_any_bytes) {
  // The explicit length 10 keeps the part after the zero byte. The 70000 bytes in the next entry
  // are not valid UTF-8 and need the longest prefix form, so the text must pass unconverted and
  // whole.
  const std::vector<std::string> texts = {"", "a", "日本語のテキスト", "emoji 😀 and ümlauts", std::string("nul\0inside", 10),
                                          std::string(70000, '\xE3')};
  memory_file f;
  file::byte_ostream out(&f);
  for (const auto& t : texts) out.write(string(t.data(), static_cast<strsize>(t.size())));
  f.seek_to_begin();
  file::byte_istream in(&f);
  for (const auto& t : texts) {
    string back("previous");
    in.read(back);
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(std::string(back.c_str(), static_cast<std::size_t>(back.get_length())), t);
  }
}

TEST(byte_stream, the_wide_form_written_elsewhere_reads_as_utf8) {
  // 0xFF and the number 0xFFFE mark the wide form, 0x03 is the count of 16-bit units, and the
  // units follow lowest byte first: 'h', 0x3042 and zero.
  const bytes data = {0xFF, 0x02, 0xFE, 0xFF, 0x03, 'h', 0, 0x42, 0x30, 0, 0, 0x07};
  memory_file f(nullptr, data.data(), static_cast<memsize>(data.size()));
  file::byte_istream in(&f);
  string back;
  in.read(back);
  ASSERT_FALSE(in.fail());
  EXPECT_EQ(back, "h\xE3\x81\x82");  // up to the first zero unit
  // The zero unit ends the text but is still consumed: 1 + 3 + 1 + 6 = 11 bytes. The last byte,
  // 0x07, belongs to whatever comes next.
  EXPECT_EQ(f.get_position(), 11);
}

TEST(byte_stream, ids_are_a_flag_and_a_string) {
  // Flag 1 means a null id and nothing follows it. Flag 0 is followed by a string, which keeps an
  // empty text id distinct from a null one.
  EXPECT_EQ(written(id()), (bytes{0x01}));
  EXPECT_EQ(written(id("ab")), (bytes{0x00, 0x02, 'a', 'b'}));
  EXPECT_EQ(written(id("")), (bytes{0x00, 0x00}));
  memory_file f;
  file::byte_ostream out(&f);
  EXPECT_THROW(out.write(id(5)), io_exception);
  // An id made from a number is refused before its flag is written, so the refusal leaves no
  // partial record in the file.
  EXPECT_EQ(f.get_size(), 0u);

  out.write(id("name"));
  out.write(id());
  out.write(id(""));
  f.seek_to_begin();
  file::byte_istream in(&f);
  // b starts with a text, so the test sees that reading a null flag clears the old value.
  id a, b("was set"), c;
  in.read(a);
  in.read(b);
  in.read(c);
  ASSERT_FALSE(in.fail());
  EXPECT_EQ(a, id("name"));
  // EXPECT_EQ on two C strings compares the addresses, not the characters, so equal ids must share
  // one stored text.
  EXPECT_EQ(a.c_str(), id("name").c_str());  // interned
  EXPECT_TRUE(b.is_null());
  EXPECT_TRUE(c.is_text());
  EXPECT_STREQ(c.c_str(), "");
}

TEST(byte_stream, type_descriptors_carry_both_names) {
  type original(string("raw-name"), string("readable"));
  memory_file f;
  file::byte_ostream out(&f);
  out.write(original);
  const bytes b = bytes_of(f);
  // Both names are eight characters long, and each is preceded by a fixed four-byte length, not
  // the compact prefix that strings use.
  ASSERT_EQ(b.size(), 4u + 8 + 4 + 8);
  EXPECT_EQ(bytes(b.begin(), b.begin() + 4), (bytes{8, 0, 0, 0}));
  f.seek_to_begin();
  file::byte_istream in(&f);
  type back;
  in.read(back);
  ASSERT_FALSE(in.fail());
  EXPECT_STREQ(back.name(), "readable");
  EXPECT_STREQ(back.raw_name(), "raw-name");
}

TEST(byte_stream, a_number_too_wide_for_its_target_fails_and_leaves_the_magnitude) {
  // The header announces five magnitude bytes, one more than an int32 holds. The read is refused
  // on the header alone, which is why the position stays at 1.
  const bytes data = {0x05, 0x01, 0x02, 0x03, 0x04, 0x05};
  memory_file f(nullptr, data.data(), 6);
  file::byte_istream in(&f);
  int32 value = 77;
  in.read(value);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(value, 77);
  EXPECT_EQ(f.get_position(), 1);  // the next byte (0x01) is unread
  // Failed stays failed: nothing more is read.
  int64 wide = 5;
  in.read(wide);
  EXPECT_EQ(wide, 5);
  EXPECT_EQ(f.get_position(), 1);

  // Nine magnitude bytes exceed the widest integer, so no target could take this header.
  const bytes nine = {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  memory_file g(nullptr, nine.data(), 10);
  file::byte_istream in9(&g);
  uint64 u = 3;
  in9.read(u);
  EXPECT_TRUE(in9.fail());
  EXPECT_EQ(u, 3u);
}

TEST(byte_stream, a_negative_number_read_unsigned_is_its_twos_complement) {
  const bytes data = {0x41, 0x01};
  memory_file f(nullptr, data.data(), 2);
  file::byte_istream in(&f);
  uint32 value = 0;
  in.read(value);
  EXPECT_FALSE(in.fail());
  // The sign is applied by wrapping: 0 - 1 modulo 2^32. A negative value is accepted for an
  // unsigned target, while one with too many bytes fails the stream.
  EXPECT_EQ(value, 0xFFFFFFFFu);
}

// A record of every form, cut after each byte: the reads before the cut give their values, the
// read the cut falls in fails and leaves its target untouched, and so do all reads after it.
TEST(byte_stream, a_truncated_stream_fails_at_the_cut_and_loses_nothing_before_it) {
  memory_file whole;
  {
    file::byte_ostream out(&whole);
    out.write(string("first"));
    out.write(int32(-300));
    out.write(3.25);
    out.write(id("key"));
    out.write(true);
    out.write(uint64(1) << 40);
    // At 300 characters the prefix itself is four bytes long, so some cuts fall inside the prefix
    // and others inside the text.
    out.write(string(std::string(300, 'z').c_str()));
  }
  const bytes all = bytes_of(whole);
  // The full length is left out, so at least the last read fails in each round. With cut 8,
  // "first" takes bytes 0 to 5 and the cut falls inside the three bytes of -300, so one value
  // arrives.
  for (std::size_t cut = 0; cut < all.size(); ++cut) {
    SCOPED_TRACE(cut);
    memory_file f(nullptr, all.data(), static_cast<memsize>(cut));
    file::byte_istream in(&f);
    string s1("s1"), s2("s2");
    int32 i = 1;
    double d = 2.0;
    id k("k");
    bool b = false;
    uint64 u = 7;
    in >> s1 >> i >> d >> k >> b >> u >> s2;
    EXPECT_TRUE(in.fail());
    // Each starting value differs from the written one, so a change means that the value arrived.
    // Since a failed stream reads nothing more, the arrived values are the first ones in order,
    // and their count tells which they are.
    const int reached = (s1 != "s1") + (i != 1) + (d != 2.0) + (k != id("k")) + (b != false) + (u != 7) + (s2 != "s2");
    // Exactly the values wholly before the cut arrived, each with its true value.
    EXPECT_LT(reached, 7);
    EXPECT_TRUE(reached < 1 || s1 == "first");
    EXPECT_TRUE(reached < 2 || i == -300);
    EXPECT_TRUE(reached < 3 || d == 3.25);
    EXPECT_TRUE(reached < 4 || k == id("key"));
    EXPECT_TRUE(reached < 5 || b);
    EXPECT_TRUE(reached < 6 || u == (uint64(1) << 40));
    EXPECT_EQ(s2, "s2");
  }
}

TEST(byte_stream, a_short_signed_char_read_throws_whatever_the_state) {
  memory_file f;
  file::byte_istream in(&f);
  char c = 'q';
  // A try block is used because the message is checked too. Unlike the number and string reads, a
  // char read with no data throws, and it leaves its target as it was.
  try {
    in.read(c);
    FAIL() << "no exception";
  } catch (const io_exception& e) {
    EXPECT_NE(std::string(e.get_message().c_str()).find("byte_istream::read"), std::string::npos);
  }
  EXPECT_EQ(c, 'q');
}

TEST(byte_stream, a_crafted_huge_string_length_fails_before_anything_is_allocated) {
  // 0xFF, 0xFFFF, then nearly 2^31 as the length, and three bytes of text.
  const bytes data = {0xFF, 0x02, 0xFF, 0xFF, 0x04, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'};
  memory_file f(nullptr, data.data(), static_cast<memsize>(data.size()));
  file::byte_istream in(&f);
  string s("kept");
  in.read(s);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(s, "kept");
  // The prefix takes 1 + 3 + 5 = 9 bytes and gives the length 0x7FFFFFF0. The file can tell that
  // three bytes are left, so the length is refused there.
  EXPECT_EQ(f.get_position(), 9);  // the text itself was never read

  // Through a source that cannot tell its size, the text is read as it arrives and ends short.
  pipe_file pipe(data);
  {
    file::byte_istream from_pipe(&pipe);
    string t("kept");
    from_pipe.read(t);
    EXPECT_TRUE(from_pipe.fail());
    EXPECT_EQ(t, "kept");
    // All twelve bytes are consumed here: the shortage comes to light when the source runs dry,
    // and the target still keeps its old text.
    EXPECT_EQ(pipe.m_at, data.size());
  }
}

TEST(byte_stream, a_crafted_huge_count_fails_cleanly) {
  memory_file f;
  {
    file::byte_ostream out(&f);
    // The numbers take 5, 2, 2 and 2 bytes, so they start at offsets 0, 5, 7 and 9, and the text
    // starts at 11. The seeks below rely on these offsets.
    out.write(int32(0x7FFFFFFF));
    out.write(int32(1));
    out.write(int32(-1));
    out.write(int32(3));
    out.write("abc");
  }
  f.seek_to_begin();
  file::byte_istream in(&f);
  uint32 count = 99;
  EXPECT_FALSE(in.read_count(count));
  // A refused count becomes 0 and does not keep its old 99, so a loop over it does nothing.
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(in.fail());

  f.seek(5, file::seek_begin);
  // Failure belongs to the stream object and not to the file, so a new stream over the same file
  // can read on.
  file::byte_istream again(&f);
  EXPECT_TRUE(again.read_count(count));
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(again.read_count(count));  // a negative count
  EXPECT_TRUE(again.fail());

  // Three elements of at least two bytes each do not fit in the three bytes that are left.
  f.seek(9, file::seek_begin);
  file::byte_istream third(&f);
  EXPECT_FALSE(third.read_count(count, 2));
  f.seek(9, file::seek_begin);
  file::byte_istream fourth(&f);
  // With a minimum of one byte the same three elements just fit in "abc".
  EXPECT_TRUE(fourth.read_count(count, 1));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(file::istream::reserve_hint(count, fourth.remaining_known()), 3u);
  // When the remaining size is unknown the count cannot be checked against it, so the hint is
  // capped at 4096 and storage has to grow as elements really arrive.
  EXPECT_EQ(file::istream::reserve_hint(0x7FFFFFFF, false), 4096u);
}

TEST(byte_stream, plain_reads_record_a_short_read_and_then_stop) {
  memory_file f(nullptr, "ab", 2);
  file::istream in(&f);
  char buffer[4] = {};
  in.read_block(buffer, 4);
  EXPECT_TRUE(in.fail());
  f.seek_to_begin();
  std::memset(buffer, 0, sizeof buffer);
  // One byte would be available after the seek, but moving the file does not clear the stream's
  // failure, so the buffer and the position stay as they are.
  in.read_block(buffer, 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(f.get_position(), 0);
}

TEST(byte_stream, streams_without_a_file_and_over_a_file_that_is_never_open) {
  file::byte_ostream out;
  EXPECT_TRUE(out.is_null());
  EXPECT_FALSE(out.has_file());
  EXPECT_FALSE(out.is_open());
  // Writing without a file is recorded as a failure of the stream and does not throw.
  out.write(int32(5));
  EXPECT_TRUE(out.fail());

  file::file plain;
  file::byte_istream in(&plain);
  EXPECT_TRUE(in.has_file());
  EXPECT_FALSE(in.is_open());
  // Closing drops the stream's reference to the file, so the count below is back to the one that
  // the object on the stack began with.
  in.close();
  EXPECT_TRUE(in.is_null());
  EXPECT_EQ(plain.get_ref_count(), 1);
}

TEST(byte_stream, giving_a_stream_its_own_file_again_changes_nothing) {
  auto* f = new memory_file;
  f->adopt_creation_reference();
  // After this the test holds one reference of its own, so f stays valid when the streams below
  // let go of it.
  f->add_ref();
  {
    file::byte_stream s(f);
    EXPECT_EQ(f->get_ref_count(), 2);
    // The stream already holds f; the net count must not change, and the reference must not be
    // lost on the way.
    s.set_file(f);
    EXPECT_EQ(f->get_ref_count(), 2);
    file::byte_stream copy(s);
    EXPECT_EQ(f->get_ref_count(), 3);
    // The copy holds a reference of its own, so clearing s takes away just one.
    s.set_file(nullptr);
    EXPECT_EQ(f->get_ref_count(), 2);
  }
  EXPECT_EQ(f->get_ref_count(), 1);
  f->release();
}

TEST(byte_stream, the_read_write_stream_and_its_memory_file_form) {
  file::byte_stream_memory_file s;
  s.write(string("abc"));
  s.write(int64(-42));
  s.write(2.5);
  // "abc" takes a length byte and three characters, -42 a header and one byte, and the double
  // eight raw bytes.
  EXPECT_EQ(s.get_position(), 4 + 2 + 8);
  EXPECT_EQ(s.get_size(), 14u);
  // Reading and writing share one position, so the stream has to go back before it can read what
  // it wrote.
  s.seek_to_begin();
  string text;
  int64 n = 0;
  double d = 0;
  s >> text >> n >> d;
  EXPECT_FALSE(s.fail());
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(n, -42);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s.get_remaining_size(), 0);
  s.close();  // a memory file is never closed
  EXPECT_TRUE(s.has_file());
}

TEST(byte_stream, a_memory_block_writes_raw_and_reads_the_rest_of_the_stream) {
  memory block;
  block.assign("payload", 7);
  memory_file f;
  file::byte_ostream out(&f);
  // The block is written without its length, so the number goes in front: two bytes for 7 and
  // seven for the text make 9.
  out.write(int32(7));
  out.write(block);
  EXPECT_EQ(f.get_size(), 9u);
  f.seek_to_begin();
  file::byte_istream in(&f);
  int32 length = 0;
  in.read(length);
  memory back;
  // The cast picks the overload for serializable objects. It takes everything up to the end and
  // does not use the length read before, so a field placed behind the block would be swallowed
  // too.
  in.read(static_cast<file::serializable&>(back));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.get_data()), back.get_size()), "payload");
  EXPECT_EQ(f.get_position(), 9);

  // A memory file source appends its rest in one step; a piecewise source replaces.
  memory_file source(nullptr, "abcdef", 6);
  source.seek(2, file::seek_begin);
  memory kept;
  kept.assign("pre", 3);
  kept.read_from_stream(source);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.get_data()), kept.get_size()), "precdef");
  EXPECT_EQ(source.get_position(), 6);
  // Writing a block into the memory file over the same bytes writes nothing.
  memory_file self(nullptr, "xy", 2);
  self.get_memory()->write_to_stream(self);
  EXPECT_EQ(self.get_size(), 2u);

  // From a source that does not live in memory, in pieces.
  pipe_file pipe(bytes{'x', 'y', 'z'});
  memory piecewise;
  // With a piece size of 2 the three bytes need more than one read, and the last piece is a short
  // one.
  piecewise.read_from_stream(pipe, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(piecewise.get_data()), piecewise.get_size()), "xyz");
}

}  // namespace
