// The console on the terminal of the standard output: its control sequences, the output buffer
// behind its text stream, and printf-style console output in the C locale.
#include <gtest/gtest.h>

#include <string>

#include "os/windows/console.h"
#include "streams/plain_text_ostream.h"

namespace {

TEST(Console, OperationsWriteTheTerminalsSequences) {
  windows::console console;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(console.set_cursor_position(0, 4));
  EXPECT_TRUE(console.show_cursor(false));
  EXPECT_TRUE(console.set_text_attribute(0x1C));  // bright red on blue
  EXPECT_TRUE(console.set_size(25, 80));
  console.write("text");
  console.out().write(string(" more"));
  EXPECT_FALSE(console.set_cursor_position(-1, 0));
  EXPECT_FALSE(console.fill_attribute(0x07, 25, 1)) << "no row past the last";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\x1b[1;5H\x1b[?25l\x1b[0;91;44m\x1b[8;25;80ttext more");
  EXPECT_EQ(console.rows, 25);
  EXPECT_EQ(console.columns, 80);
}

TEST(Console, AttributesAndFilledCells) {
  const struct {
    uint32 attribute;
    const char* sequence;
  } attributes[] = {
      {0x07, "\x1b[0;37;40m"},
      {0x0F, "\x1b[0;97;40m"},
      {0x01, "\x1b[0;34;40m"},
      {0x24, "\x1b[0;31;42m"},
      {0xF0, "\x1b[0;30;107m"},
  };
  for (const auto& a : attributes) {
    EXPECT_STREQ(windows::text_attribute_sequence(a.attribute).c_str(), a.sequence) << a.attribute;
  }
  EXPECT_EQ(windows::fill_attribute_cells(25, 80, 0, -1), 25 * 80);  // -1: to the last row
  EXPECT_EQ(windows::fill_attribute_cells(25, 80, 20, 10), 5 * 80);   // never past the last row
  EXPECT_EQ(windows::fill_attribute_cells(25, 80, 3, 2), 2 * 80);
  EXPECT_EQ(windows::fill_attribute_cells(25, 80, 30, 2), 0);
}

TEST(Console, FillAttributeWritesWholeRowsAgainInTheNewColours) {
  windows::console console;
  EXPECT_FALSE(console.fill_attribute(0x1F, 0, -1)) << "no cells before the console has a size";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(console.set_size(3, 4));
  console.write("ab\ncd");
  console.out().write(string("\xc3\xa9" "fghi"));  // through the text stream; wraps after "éf"
  ASSERT_TRUE(console.set_text_attribute(0x0A));
  testing::internal::GetCapturedStdout();

  // -1: from row 1 to the last; the cursor and the current colours come back afterwards.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(console.fill_attribute(0x1F, 1, -1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\x1b" "7\x1b[0;97;44m\x1b[2;1Hcd\xc3\xa9" "f\x1b[3;1Hghi \x1b" "8\x1b[0;92;40m");
  // Never past the last row; a row of the model that scrolled away is gone.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(console.fill_attribute(0x07, 2, 5));
  console.write("\n");  // scrolls: the rows move up one
  EXPECT_TRUE(console.fill_attribute(0x70, 0, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\x1b" "7\x1b[0;37;40m\x1b[3;1Hghi \x1b" "8\x1b[0;92;40m\n"
            "\x1b" "7\x1b[0;30;47m\x1b[1;1Hcd\xc3\xa9" "f\x1b" "8\x1b[0;92;40m");
}

TEST(Console, PrintfGoesThroughTheFrameworksFormatAndCutsAt1023Bytes) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(console_printf("%d|%-4s|%I64d|%x", 7, "ab", -9000000000LL, 255u), 21);
  const std::string wide(2000, 'x');
  EXPECT_EQ(console_printf("%s", wide.c_str()), 1023);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "7|ab  |-9000000000|ff" + std::string(1023, 'x'));
}

}  // namespace

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

void interrupt_nothing(int) {}

// A pipe that a slow reader empties while signals keep interrupting the writer: every write call
// the buffer makes comes back short, and the whole text still arrives, in order.
TEST(StdOutBuffer, ShortWritesToAPipeLoseNothing) {
  struct sigaction quiet {};
  quiet.sa_handler = interrupt_nothing;  // no SA_RESTART: a blocked write returns early
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR2, &quiet, &before), 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::string text(1 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(pipe_ends[1], 1);
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread writer([&] {
    std_out_buffer out;
    out.write(text.data(), text.size());
    ok = out.last_write_ok();
    done = true;
  });
  std::string got;
  char buffer[4096];
  while (got.size() < text.size()) {
    if (!done) pthread_kill(writer.native_handle(), SIGUSR2);
    // Once the writer is done, a quiet pipe means nothing more is coming.
    pollfd ready{pipe_ends[0], POLLIN, 0};
    if (poll(&ready, 1, done ? 500 : 50) <= 0) {
      if (done) break;
      continue;
    }
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    usleep(50);
  }
  writer.join();
  dup2(saved, 1);
  close(saved);
  close(pipe_ends[1]);
  close(pipe_ends[0]);
  sigaction(SIGUSR2, &before, nullptr);
  EXPECT_TRUE(ok);
  ASSERT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

}  // namespace
