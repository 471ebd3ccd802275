// The wide console formatter's conversions, its cut at 1023 units, and the write to the
// standard output.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/kernel/kernel_text.h"
#include "quelm/console_wide.h"

namespace {

std::string wide_formatted(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::u16string out;
  const int count = quelm::format_wide(out, format, arguments);
  va_end(arguments);
  EXPECT_EQ(count, static_cast<int>(out.size()));
  return platform::utf8_of_utf16(out.c_str(), out.size());
}

TEST(ConsoleWide, Conversions) {
  EXPECT_EQ(wide_formatted(u"%d|%5d|%-5d|%05d|%i", -42, 7, 7, -3, 0), "-42|    7|7    |-0003|0");
  EXPECT_EQ(wide_formatted(u"%u %x %X %08x", 4000000000u, 255u, 255u, 0xBEEFu), "4000000000 ff FF 0000beef");
  EXPECT_EQ(wide_formatted(u"%I64d %lld %lu", -9000000000LL, 123LL, 5UL), "-9000000000 123 5");
  EXPECT_EQ(wide_formatted(u"[%s] [%S] [%.2s] [%6s]", u"\u00e9t\u00e9", "narrow", u"abc", u"ab"), "[\xC3\xA9t\xC3\xA9] [narrow] [ab] [    ab]");
  EXPECT_EQ(wide_formatted(u"%c%C%%", static_cast<int>(u'\u4e2d'), 'x'), "\xE4\xB8\xADx%");
  EXPECT_EQ(wide_formatted(u"100%q and %", 0), "100%q and %");
  EXPECT_EQ(wide_formatted(u"%s", static_cast<const char16_t*>(nullptr)), "(null)");
}

TEST(ConsoleWide, CutAt1023AndWrittenToStandardOutput) {
  std::u16string big(3000, u'w');
  EXPECT_EQ(wide_formatted(u"%s", big.c_str()).size(), 1023u);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(pipe_ends[1], 1);
  const int count = quelm::console_wprintf(u"caf\u00e9 %d\n", 5);
  dup2(saved, 1);
  close(saved);
  close(pipe_ends[1]);
  char buffer[64] = {};
  const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer - 1);
  close(pipe_ends[0]);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "caf\xC3\xA9 5\n");
}

}  // namespace
