// wstring buffers, copies, conversions and searches; wide_path_buffer.
#include "text/unicode/wstring.h"

#include <gtest/gtest.h>

#include <string>

#include "text/string.h"

namespace {

// Building the result from pointer and length, not from the pointer alone, keeps a NUL inside the
// text in the comparison.
std::u16string text_of(const wstring& w) { return std::u16string(w.c_str(), w.get_length()); }

TEST(WideString, EmptyValuesShareTheNilBuffer) {
  wstring a;
  wstring b(static_cast<const char16_t*>(nullptr));
  wstring c(u"");
  wstring d(c);
  wstring e("");
  // Listing the values here copies each one, so the loop also checks that a copy of an empty value
  // still points at the shared buffer, not at a block of its own.
  const wstring empties[] = {a, b, c, d, e, wstring(string())};
  for (const wstring& w : empties) {
    EXPECT_EQ(w.c_str(), wstring::nil_data());
    EXPECT_EQ(w.get_length(), 0);
  }
  wstring f(u"x");
  f = static_cast<const char16_t*>(nullptr);
  EXPECT_EQ(f.c_str(), wstring::nil_data());
  f.free();  // freeing the shared buffer is a no-op
  EXPECT_EQ(wstring::nil_data()[0], 0);
  EXPECT_EQ(f.c_str(), wstring::nil_data());
}

TEST(WideString, CountedConstructionAndAlloc) {
  EXPECT_EQ(wstring(u"abc", -1).get_length(), 3);
  EXPECT_EQ(text_of(wstring(u"abc", 2)), u"ab");
  EXPECT_EQ(text_of(wstring(u"abc", -2)), u"ab");

  wstring w;
  char16_t* five = w.alloc(5);
  EXPECT_EQ(w.capacity(), 5);
  EXPECT_NE(w.alloc(5), nullptr);  // capacity 5 is not above 5: a new buffer
  EXPECT_EQ(w.capacity(), 5);
  // Capacity 5 cannot hold 6, so this makes a new buffer and pointers taken before it must no
  // longer be used.
  w.alloc(6);
  char16_t* six = w.data();
  EXPECT_EQ(w.alloc(5), six);  // capacity 6 is above 5: kept
  (void)five;
  wstring fresh;
  EXPECT_EQ(fresh.alloc(0), wstring::nil_data());  // no block without capacity
}

TEST(WideString, ReleaseBufferAfterADirectWrite) {
  wstring w;
  char16_t* p = w.alloc(20);
  std::u16string written = u"seven!!";
  written.copy(p, 7);
  p[7] = 0;
  // The length is found by looking for the NUL, so the direct write has to end with one before
  // this call.
  w.release_buffer();
  EXPECT_EQ(w.get_length(), 7);
  // No NUL within the capacity: length 0.
  wstring full;
  p = full.alloc(3);
  // Capacity does not count the terminator: alloc(3) leaves room for four units, and filling index
  // 3 as well removes every NUL the search could find.
  p[0] = p[1] = p[2] = p[3] = u'x';
  full.release_buffer();
  EXPECT_EQ(full.get_length(), 0);
}

TEST(WideString, FromUtf8) {
  // Two bytes become the one unit E9, while the four-byte U+1F600 needs a pair: less 0x10000 it is
  // 0xF600, whose upper bits 0x3D give D83D and lower bits 0x200 give DE00.
  EXPECT_EQ(text_of(wstring("caf\xC3\xA9 \xF0\x9F\x98\x80")), u"caf\xE9 \xD83D\xDE00");
  EXPECT_EQ(text_of(wstring::from_utf8("\xF0\x9F\x98\x80")), u"\xD83D\xDE00");  // a pair, not 0xF600
  // An overlong form is not decoded; each of its two bytes yields its own replacement character.
  EXPECT_EQ(text_of(wstring("\xC0\xAF")), u"\xFFFD\xFFFD");
  EXPECT_EQ(text_of(wstring("a\0b", 3)), std::u16string(u"a\0b", 3));
  // All 1,113 units of a long text arrive (only a zero length means failure).
  std::string long_text(1113, 'q');
  EXPECT_EQ(wstring(string(long_text.c_str())).get_length(), 1113);
  EXPECT_EQ(wstring::from_utf8(nullptr).c_str(), wstring::nil_data());
}

TEST(WideString, FromCodePageDoesNotCountTheTerminator) {
  const wstring w = wstring::from_code_page(28591, "\xE9t\xE9");
  EXPECT_EQ(text_of(w), u"\xE9t\xE9");
  EXPECT_EQ(w.get_length(), 3);
  EXPECT_EQ(wstring::from_code_page(65001, "ab").get_length(), 2);
  EXPECT_EQ(wstring::from_code_page(1252, "\x80", 1)[0], 0x20AC);
  EXPECT_TRUE(wstring::from_code_page(932, "ab").is_empty());  // unsupported code page
}

TEST(WideString, CopiesAndMoves) {
  wstring a(u"hello");
  wstring b(a);
  EXPECT_NE(b.c_str(), a.c_str());
  EXPECT_EQ(text_of(b), u"hello");
  b = b;
  EXPECT_EQ(text_of(b), u"hello");
  wstring c(std::move(a));
  EXPECT_EQ(text_of(c), u"hello");
  EXPECT_EQ(a.c_str(), wstring::nil_data());
  // The source lies inside the buffer being assigned to, so its characters must be read before
  // that buffer is freed or overwritten.
  c = c.c_str() + 1;  // assignment from its own characters
  EXPECT_EQ(text_of(c), u"ello");
}

TEST(WideString, MidReplaceAndConcatenate) {
  const wstring w(u"abcdef");
  EXPECT_EQ(text_of(w.mid(2)), u"cdef");
  EXPECT_EQ(text_of(w.mid(2, 2)), u"cd");
  // The count is cut to what is left: 6 - 4 = 2 units.
  EXPECT_EQ(text_of(w.mid(4, 10)), u"ef");
  EXPECT_TRUE(w.mid(2, 0).is_empty());
  EXPECT_TRUE(w.mid(9).is_empty());

  EXPECT_EQ(text_of(wstring(w).replace(1, 2, u"XY!")), u"aXY!def");
  // A count of -1 replaces everything from the start position to the end.
  EXPECT_EQ(text_of(wstring(w).replace(2, -1, u"Z")), u"abZ");
  EXPECT_EQ(text_of(wstring(w).replace(0, 6, nullptr)), u"");

  EXPECT_EQ(text_of(w + u"gh"), u"abcdefgh");
  EXPECT_EQ(text_of(w + static_cast<const char16_t*>(nullptr)), u"abcdef");
  EXPECT_EQ(text_of(wstring(u"x") + wstring(u"y")), u"xy");
  EXPECT_EQ(text_of(wstring::quote_prefix(wstring(u"C:/a b"))), u"\"C:/a b");
}

TEST(WideString, Searches) {
  const wstring w(u"abcabc");
  const char16_t* end = nullptr;
  EXPECT_EQ(w.find(u"bc", 0, -1, &end), 1);
  // The end pointer is one past the match: position 1 plus two units.
  EXPECT_EQ(end, w.c_str() + 3);
  EXPECT_EQ(w.find(u"bc", 2), 4);
  EXPECT_EQ(w.find(u"bc", 2, 1), -1);  // positions 2 and 3 only
  EXPECT_EQ(w.find(u"", 3), 3);
  EXPECT_EQ(w.find(u"abcabcx"), -1);
  EXPECT_EQ(w.find(static_cast<const char16_t*>(nullptr)), -1);
  EXPECT_EQ(w.find(u"a", 7), -1);
  EXPECT_EQ(w.find(u'c', 3), 5);
  // For a single character the count is the number of units examined: 3 and 4 here, so the match
  // at 5 is missed.
  EXPECT_EQ(w.find(u'c', 3, 2), -1);
  EXPECT_EQ(w.find(u'a', 6), -1);
  EXPECT_EQ(w.find(u'a', -1), -1);
}

TEST(WideString, BeginsAndPrepend) {
  EXPECT_TRUE(wstring(u"abc").begins(u"ab"));
  EXPECT_FALSE(wstring(u"abc").begins(u"abcd"));
  EXPECT_TRUE(wstring().begins(nullptr));
  EXPECT_TRUE(wstring().begins(u""));
  EXPECT_FALSE(wstring().begins(u"a"));

  const std::u16string path = u"C:/" + std::u16string(300, u'd');
  wstring w(path.c_str());
  w.prepend(u"\\\\?\\");
  EXPECT_EQ(text_of(w), u"\\\\?\\" + path);
  EXPECT_EQ(w.get_length(), 307);
  // In place when the capacity allows.
  wstring roomy;
  roomy.alloc(10);
  roomy = wstring(u"b");
  wstring big;
  char16_t* p = big.alloc(10);
  p[0] = u'b';
  p[1] = 0;
  big.release_buffer();
  big.prepend(u"a");
  // The same pointer shows that the text was shifted within its block, as two units fit a capacity
  // of 10.
  EXPECT_EQ(big.data(), p);
  EXPECT_EQ(text_of(big), u"ab");
}

TEST(WideString, PathBufferWritesBackUtf8) {
  string path;
  {
    // The inner scope matters: the UTF-8 text reaches path when the buffer is destroyed, so path
    // is checked only after the closing brace.
    wide_path_buffer buffer(&path);
    const std::u16string text = u"/home/\xE9t\xE9";
    text.copy(buffer.data(), text.size());
    // u16string::copy writes no terminator, so it is added by hand.
    buffer.data()[text.size()] = 0;
  }
  EXPECT_STREQ(path.c_str(), "/home/\xC3\xA9t\xC3\xA9");
  { wide_path_buffer unbound(nullptr); }
  // The pair must join into one four-byte sequence, not be encoded as two separate units.
  EXPECT_STREQ(str::from_wide(wstring(u"\xD83D\xDE00")).c_str(), "\xF0\x9F\x98\x80");
}

}  // namespace
