// The wide console output: the framework's wide formatted print, its cut at 1023 units, and the
// UTF-8 text on the standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "quelm/console_wide.h"

namespace {

// What console_wprintf wrote to the standard output, with its answer.
template <class... ARGS>
std::string written(int& count, const char16_t* format, ARGS... arguments) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(pipe_ends[1], 1);
  count = quelm::console_wprintf(format, arguments...);
  dup2(saved, 1);
  close(saved);
  close(pipe_ends[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  return out;
}

TEST(ConsoleWide, TheFrameworksWideFormatReachesTheOutputAsUtf8) {
  int count = 0;
  EXPECT_EQ(written(count, u"caf\u00e9 %d|%5d|%-3d|%05d %I64d\n", 5, 7, 7, -3, -9000000000LL),
            "caf\xC3\xA9 5|    7|7  |-0003 -9000000000\n");
  EXPECT_EQ(count, 35);
  EXPECT_EQ(written(count, u"[%s] [%S] [%.2s] %x %X", u"\u00e9t\u00e9", "narrow", u"abc", 255u, 255u),
            "[\xC3\xA9t\xC3\xA9] [narrow] [ab] ff FF");
  EXPECT_EQ(written(count, u"%c%%", static_cast<int>(u'\u4e2d')), "\xE4\xB8\xAD%");
  EXPECT_EQ(count, 2);
}

TEST(ConsoleWide, TextsAreCutAt1023Units) {
  const std::u16string big(3000, u'w');
  int count = 0;
  EXPECT_EQ(written(count, u"%s", big.c_str()), std::string(1023, 'w'));
  EXPECT_EQ(count, 1023);
}

}  // namespace
