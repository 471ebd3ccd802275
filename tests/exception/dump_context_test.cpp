// dump_context: pieces on the debug output, file writes, numbers and hex dumps.
#include "object_model/exception/dump_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "streams/memory_file.h"

namespace {

// Records each debug-output piece separately.
class piece_recorder {
public:
  // Registers this object's address with the sink, so the recorder must stay where it is until its
  // destructor puts the previous sink back.
  piece_recorder() : m_previous(platform::set_debug_sink({record, this})) {}
  ~piece_recorder() { platform::set_debug_sink(m_previous); }
  std::vector<std::string> pieces;
  std::string joined() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }

private:
  // Static because the sink takes a plain function and a context pointer. The text comes with its
  // length, and one call makes one piece, which lets tests see where a text was split.
  static void record(void* self, const char* text, std::size_t length) {
    static_cast<piece_recorder*>(self)->pieces.emplace_back(text, length);
  }
  platform::debug_sink m_previous;
};

// A memory file that counts its flushes and shows its bytes as text.
class string_target : public memory_file {
public:
  // Only counts, so a test can tell that the context passed its flush() on to the file.
  void flush() override { ++flushes; }
  std::string text() { return std::string(reinterpret_cast<const char*>(get_data()), get_size()); }
  // Lets the next check see only what is written from here on.
  void clear() { truncate(); }
  int flushes = 0;
};

}  // namespace

TEST(DumpContext, LongTextReachesDebugOutputInPiecesOf510) {
  dump_context context;
  piece_recorder recorder;
  context << std::string(1000, 'a').c_str();
  ASSERT_EQ(recorder.pieces.size(), 2u);
  EXPECT_EQ(recorder.pieces[0].size(), 510u);
  EXPECT_EQ(recorder.pieces[1].size(), 490u);
}

TEST(DumpContext, PiecesNeverCutAUtf8Character) {
  dump_context context;
  piece_recorder recorder;
  // The three-byte character fills bytes 509 to 511, so a cut at 510 would split it after its
  // first byte. The first piece grows to 512 bytes instead.
  const std::string text = std::string(509, 'a') + "\xE6\x97\xA5" + std::string(10, 'b');
  context << text.c_str();
  ASSERT_EQ(recorder.pieces.size(), 2u);
  EXPECT_EQ(recorder.pieces[0], std::string(509, 'a') + "\xE6\x97\xA5");
  EXPECT_EQ(recorder.joined(), text);
}

TEST(DumpContext, LineBreaksAndNullTexts) {
  {
    dump_context context;
    piece_recorder recorder;
    context << "a\nb";
    context << static_cast<const char*>(nullptr);
    context << static_cast<const char16_t*>(nullptr);
    context << u"\u65e5";
    context << nullptr;
    // Debug output turns "\n" into "\r\n", while the file below keeps it as it is. The two null
    // pointer types print differently, "NULL" for char and "(NULL)" for char16_t, and UTF-16 text
    // comes out as UTF-8.
    EXPECT_EQ(recorder.joined(), "a\r\nbNULL(NULL)\xE6\x97\xA5NULL");
  }
  string_target file;
  dump_context context(&file);
  context << "a\nb";
  context.flush();
  EXPECT_EQ(file.text(), "a\nb");
  EXPECT_EQ(file.flushes, 1);
  // A null is printed by the << operators but refused by output_string() itself.
  EXPECT_THROW(context.output_string(nullptr), user_exception);
}

TEST(DumpContext, HoldsOneReferenceOnItsFileWhileAttached) {
  string_target file;
  const int64 before = file.get_ref_count();
  {
    dump_context context(&file);
    EXPECT_EQ(context.get_file(), &file);
    EXPECT_EQ(file.get_ref_count(), before + 1);
  }
  EXPECT_EQ(file.get_ref_count(), before);
}

TEST(DumpContext, NumbersAndHex) {
  string_target file;
  dump_context context(&file);
  // The char types are printed as numbers, not as characters.
  context << -5 << " " << 7u << " " << static_cast<short>(-2) << " " << static_cast<unsigned char>(255) << " "
          << static_cast<signed char>(-1) << " " << -9000000000LL << " " << 18000000000ULL << " " << 0.5 << " "
          << 1.0f / 3.0f;
  EXPECT_EQ(file.text(), "-5 7 -2 255 -1 -9000000000 18000000000 .5 .333333");
  // Floating point reads as the run-time's _gcvt writes it, not as "%g" would.
  file.clear();
  context << 1e20 << " " << 1.5e-7 << " " << 1234567.0f << " " << 2.0 / 3.0 << " " << 100.0;
  // A float keeps six significant digits, so 1234567 becomes 1234570; a double keeps fifteen.
  // There is no zero before the point, and 1e20 keeps a bare point.
  EXPECT_EQ(file.text(), "1.e+20 1.5e-07 1234570 .666666666666667 100");
  file.clear();
  context.dump_as_hex(static_cast<signed char>(-1));
  context.dump_as_hex(static_cast<unsigned char>(255));
  context.dump_as_hex(static_cast<short>(-1));
  context.dump_as_hex(static_cast<unsigned short>(0xAB));
  context.dump_as_hex(0x12u);
  context.dump_as_hex(0x1ULL);
  // Signed values are widened with their sign first, so -1 gives eight digits even from a char.
  // Unsigned values are padded to their own width: 2, 4, 8 or 16 digits.
  EXPECT_EQ(file.text(), "0xffffffff0xff0xffffffff0x00ab0x000000120x0000000000000001");
}

TEST(DumpContext, HexDumpLinesAndSafePrefix) {
  const unsigned char bytes[5] = {1, 2, 3, 0xAB, 0xFF};
  string_target file;
  dump_context context(&file);
  // Five bytes at four per line make two lines. The prefix is formatted anew for each with the
  // address of its first byte, so the second shows bytes + 4.
  context.hex_dump("@%p:", bytes, 5, 4);
  char first[64], second[64];
  std::snprintf(first, sizeof first, "@%p:", static_cast<const void*>(bytes));
  std::snprintf(second, sizeof second, "@%p:", static_cast<const void*>(bytes + 4));
  EXPECT_EQ(file.text(), std::string(first) + " 01 02 03 AB\n" + second + " FF\n");

  file.clear();
  context.hex_dump("100%% ", bytes, 1, 1);
  EXPECT_EQ(file.text(), "100%  01\n");

  // A prefix is text of the caller: a conversion that would read a missing argument is refused.
  EXPECT_THROW(context.hex_dump("%s", bytes, 1, 1), invalid_argument_exception);
  EXPECT_THROW(context.hex_dump("%n", bytes, 1, 1), invalid_argument_exception);
  // A zero byte count, a zero line width and null pointers are refused as well, instead of giving
  // an empty dump.
  EXPECT_THROW(context.hex_dump("x", bytes, 0, 1), invalid_argument_exception);
  EXPECT_THROW(context.hex_dump("x", bytes, 1, 0), invalid_argument_exception);
  EXPECT_THROW(context.hex_dump(nullptr, bytes, 1, 1), invalid_argument_exception);
  EXPECT_THROW(context.hex_dump("x", nullptr, 1, 1), invalid_argument_exception);
}
