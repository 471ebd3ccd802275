// The console calls on the terminal of the standard output: what each writes there, and the
// failure values of what a terminal keeps to itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_console.h"
#include "platform/kernel/kernel_std_handles.h"

namespace {

// Captures what the console calls write to the standard output and compares it with the exact
// terminal control sequences, then checks the calls that must be refused. The cursor's visibility
// is kept between calls, so the first test hides the cursor, reads that state back and shows it
// again before it ends. The refusals are rows of a table, each with a call and the error code it
// must leave.
TEST(ConsoleCalls, CursorColourAndWindowAreControlSequences) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(GetConsoleCursorInfo(out, &cursor));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SetConsoleCursorPosition(out, COORD{4, 0}));
  cursor.bVisible = FALSE;
  EXPECT_TRUE(SetConsoleCursorInfo(out, &cursor));
  EXPECT_TRUE(SetConsoleTextAttribute(out, 0x1C));
  const SMALL_RECT window{0, 0, 79, 24};
  EXPECT_TRUE(SetConsoleWindowInfo(out, TRUE, &window));
  // COORD holds column then row, counted from 0, while the terminal takes row then column from 1,
  // so {4, 0} becomes "1;5". In 0x1C the low digit C is bright red text (91) and the high digit 1
  // is a blue background (44). The window's edges are inclusive: 0 to 79 and 0 to 24 give 80
  // columns and 25 rows.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[1;5H\x1b[?25l\x1b[0;91;44m\x1b[8;25;80t");
  CONSOLE_CURSOR_INFO read{};
  ASSERT_TRUE(GetConsoleCursorInfo(out, &read));
  EXPECT_EQ(read.bVisible, FALSE);
  read.bVisible = TRUE;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SetConsoleCursorInfo(out, &read));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[?25h");
}

TEST(ConsoleCalls, RefusalsCarryTheirCodes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // The size is a percentage of the character cell from 1 to 100, so 0 is out of range.
  CONSOLE_CURSOR_INFO cursor{0, TRUE};
  const SMALL_RECT moved{2, 0, 79, 24};
  CONSOLE_FONT_INFOEX font{};
  DWORD filled = 7;
  const struct {
    const char* call;
    // The lambdas capture by reference, so the variables above must outlive the loop that runs
    // them.
    std::function<BOOL()> run;
    DWORD code;
  } cases[] = {
      {"position of another handle", [&] { return SetConsoleCursorPosition(nullptr, COORD{0, 0}); }, ERROR_INVALID_HANDLE},
      {"negative position", [&] { return SetConsoleCursorPosition(out, COORD{-1, 0}); }, ERROR_INVALID_PARAMETER},
      {"cursor size 0", [&] { return SetConsoleCursorInfo(out, &cursor); }, ERROR_INVALID_PARAMETER},
      {"window not at the origin", [&] { return SetConsoleWindowInfo(out, TRUE, &moved); }, ERROR_NOT_SUPPORTED},
      {"relative window", [&] { return SetConsoleWindowInfo(out, FALSE, &moved); }, ERROR_NOT_SUPPORTED},
      {"recolour cells", [&] { return FillConsoleOutputAttribute(out, 0x07, 80, COORD{0, 0}, &filled); }, ERROR_NOT_SUPPORTED},
      {"scroll-back size", [&] { return SetConsoleScreenBufferSize(out, COORD{80, 500}); }, ERROR_NOT_SUPPORTED},
      {"font", [&] { return GetCurrentConsoleFontEx(out, FALSE, &font); }, ERROR_NOT_SUPPORTED},
      {"set font", [&] { return SetCurrentConsoleFontEx(out, FALSE, &font); }, ERROR_NOT_SUPPORTED},
      {"free the terminal", [&] { return FreeConsole(); }, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    // Reset for each row, so that a code left by the row before cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(c.run()) << c.call;
    EXPECT_EQ(GetLastError(), c.code) << c.call;
  }
  // The refused recolouring still wrote its count: 7 became 0.
  EXPECT_EQ(filled, 0u);
  EXPECT_FALSE(AllocConsole()) << "the process has its terminal, or none can be made";
  // Which code appears depends on whether the test process has a terminal, so both are accepted.
  EXPECT_TRUE(GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_NOT_SUPPORTED);
}

}  // namespace
