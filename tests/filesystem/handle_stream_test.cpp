// The handle stream: opening by mode, the text mode's line ends both ways (also across the end
// of a read), line reads, single bytes, positions and formatted writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "os/windows/handle_stream.h"

namespace {

namespace stdfs = std::filesystem;

class handle_streams : public ::testing::Test {
protected:
  void SetUp() override {
    root = stdfs::temp_directory_path() / ("zelq-handle-stream-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root);
  }
  void TearDown() override { stdfs::remove_all(root); }
  std::string at(const char* name) const { return (root / name).string(); }
  void put(const char* name, const std::string& bytes) const {
    std::ofstream(root / name, std::ios::binary) << bytes;
  }
  std::string bytes_of(const char* name) const {
    std::ifstream in(root / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  stdfs::path root;
};

}  // namespace

TEST_F(handle_streams, ReadModesNeedTheFileAndWriteModesMakeIt) {
  EXPECT_EQ(windows::fopen_handle(at("missing").c_str(), "rt"), nullptr);
  EXPECT_FALSE(stdfs::exists(root / "missing"));
  put("old.txt", "older text");
  windows::handle_stream* out = windows::fopen_handle(at("old.txt").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(windows::fsize_handle(out), 0);  // truncated
  EXPECT_EQ(windows::fwrite_handle("ab", 2, out), 1u);
  EXPECT_EQ(windows::fprintf_handle(out, "%d-%.1f", 7, 2.5), 5);
  EXPECT_EQ(windows::fclose_handle(out), 0);
  EXPECT_EQ(bytes_of("old.txt"), "ab7-2.5");
}

TEST_F(handle_streams, TextModeTurnsLineEndsBothWays) {
  windows::handle_stream* out = windows::fopen_handle(at("t.txt").c_str(), "wt");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(windows::fwrite_handle("a\nb\r\nc", 6, out), 1u);
  windows::fclose_handle(out);
  EXPECT_EQ(bytes_of("t.txt"), "a\r\nb\r\nc");

  struct row {
    const char* file;
    std::size_t count;
    const char* expected;
  };
  // A "\r" that ends a read looks at the next byte: a line end, or a byte put back.
  const row rows[] = {{"a\r\nb", 4, "a\nb"}, {"ab\r\nc", 3, "ab\n"}, {"ab\rc", 3, "ab\r"}, {"ab\r", 3, "ab\r"}};
  for (const auto& r : rows) {
    put("r.txt", r.file);
    windows::handle_stream* in = windows::fopen_handle(at("r.txt").c_str(), "rt");
    ASSERT_NE(in, nullptr);
    char buffer[16] = {};
    const std::size_t got = windows::fread_handle(buffer, 1, r.count, in);
    EXPECT_EQ(std::string(buffer, got), r.expected) << r.file;
    if (std::string(r.file) == "ab\rc") {
      EXPECT_EQ(windows::fgetc_handle(in), 'c');  // the byte after the "\r" was put back
    }
    windows::fclose_handle(in);
  }
}

TEST_F(handle_streams, LinesBytesAndPositions) {
  put("l.txt", "line\r\nnext");
  windows::handle_stream* in = windows::fopen_handle(at("l.txt").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char line[32];
  ASSERT_NE(windows::fgets_handle(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "line\n");
  EXPECT_EQ(windows::ftell_handle(in), 6);
  ASSERT_NE(windows::fgets_handle(line, 3, in), nullptr);  // at most maximum - 1 bytes
  EXPECT_STREQ(line, "ne");
  ASSERT_NE(windows::fgets_handle(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "xt");
  EXPECT_EQ(windows::fgets_handle(line, sizeof line, in), nullptr);  // the end: no line
  EXPECT_EQ(windows::feof_handle(in), 1);
  EXPECT_EQ(windows::fgetc_handle(in), -1);
  EXPECT_EQ(windows::fseek_handle(in, 2, -1), 9);  // from the end; the end flag goes
  EXPECT_EQ(windows::feof_handle(in), 0);
  EXPECT_EQ(windows::fgetc_handle(in), 't');
  EXPECT_EQ(windows::ungetc_handle('t', in), 't');
  EXPECT_EQ(windows::fgetc_handle(in), 't');
  EXPECT_EQ(windows::fseek_handle(in, 0, 0), 0);
  EXPECT_EQ(windows::fgetc_handle(in), 'l');
  EXPECT_EQ(windows::fsize_handle(in), 10);
  EXPECT_EQ(windows::ferror_handle(in), 0);
  windows::fclose_handle(in);
}

TEST_F(handle_streams, WideReadsInTextAndBinaryModes) {
  // Text mode: UTF-8 lines become UTF-16, "\r\n" a "\n".
  put("text.txt", "gr\xC3\xBC\xC3\x9F\r\nnext\xE2\x82\xAC");
  windows::handle_stream* text = windows::fopen_handle(at("text.txt").c_str(), "rt");
  ASSERT_NE(text, nullptr);
  char16_t line[64];
  ASSERT_NE(windows::fgetws_handle(line, 64, text), nullptr);
  EXPECT_EQ(std::u16string(line), u"gr\u00FC\u00DF\n");
  EXPECT_EQ(windows::fgetwc_handle(text), u'n');
  char16_t rest[3];  // room for two units: the line is cut there
  ASSERT_NE(windows::fgetws_handle(rest, 3, text), nullptr);
  EXPECT_EQ(std::u16string(rest), u"ex");
  EXPECT_EQ(windows::fgetwc_handle(text), u't');
  EXPECT_EQ(windows::fgetwc_handle(text), 0x20AC);  // a three-byte sequence is one character
  EXPECT_EQ(windows::fgetwc_handle(text), 0xFFFF);
  EXPECT_EQ(windows::fgetws_handle(line, 64, text), nullptr);
  windows::fclose_handle(text);

  // Binary mode: little-endian code units, "\r" dropped from lines; ungetwc steps back one unit.
  put("wide.bin", std::string("a\0\r\0\n\0b\0", 8));
  windows::handle_stream* wide = windows::fopen_handle(at("wide.bin").c_str(), "rb");
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(windows::fgetws_handle(line, 64, wide), nullptr);
  EXPECT_EQ(std::u16string(line), u"a\n");
  EXPECT_EQ(windows::fgetwc_handle(wide), u'b');
  EXPECT_EQ(windows::ungetwc_handle(u'b', wide), u'b');
  EXPECT_EQ(windows::fgetwc_handle(wide), u'b');
  EXPECT_EQ(windows::fgetwc_handle(wide), 0xFFFF);
  EXPECT_EQ(windows::feof_handle(wide), 1);
  windows::fclose_handle(wide);

  // A broken sequence is one replacement, and the byte that broke it is read next.
  put("broken.txt", "\xC3x\xFF");
  windows::handle_stream* broken = windows::fopen_handle(at("broken.txt").c_str(), "rt");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(windows::fgetwc_handle(broken), 0xFFFD);
  EXPECT_EQ(windows::fgetwc_handle(broken), u'x');
  EXPECT_EQ(windows::fgetwc_handle(broken), 0xFFFD);
  windows::fclose_handle(broken);
}

TEST_F(handle_streams, WideFormattedWritesTakeWideAndNarrowArguments) {
  windows::handle_stream* out = windows::fopen_handle(at("out.txt").c_str(), "wt");
  ASSERT_NE(out, nullptr);
  const int count = windows::fwprintf_handle(out, u"%s|%hs|%S|%5d|%-4s|%x|%I64u|%c|%.2s|%%|%q\n", u"w\u00E9", "n", "N",
                                             -42, u"ab", 255u, 12345678901234ull, u'z', u"cut");
  windows::fclose_handle(out);
  const std::u16string expected = u"w\u00E9|n|N|  -42|ab  |ff|12345678901234|z|cu|%|%q\n";
  EXPECT_EQ(count, static_cast<int>(expected.size()));
  EXPECT_EQ(bytes_of("out.txt"), "w\xC3\xA9|n|N|  -42|ab  |ff|12345678901234|z|cu|%|%q\r\n");

  // At most 1,024 units are formatted.
  windows::handle_stream* longer = windows::fopen_handle(at("long.txt").c_str(), "wb");
  ASSERT_NE(longer, nullptr);
  const std::u16string big(2000, u'x');
  EXPECT_EQ(windows::fwprintf_handle(longer, u"%s", big.c_str()), 1024);
  windows::fclose_handle(longer);
  EXPECT_EQ(bytes_of("long.txt").size(), 1024u);
}
