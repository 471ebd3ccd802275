// quelm::log: the trace switch, categories, line form, day files and their rollover.
#include "object_model/log/log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"

namespace fs = std::filesystem;

namespace {

// The clock the log sees through its settings. Tests move it to choose the time stamps and to
// cross midnight without waiting.
std::time_t g_now = 0;
std::time_t fixed_now() { return g_now; }

// 2026-12-15 hh:mm:ss UTC.
std::time_t at(int hour, int minute, int second, int day = 15) {
  // Zeroed first so that the fields not set below hold no leftovers. Years count from 1900 and
  // months from 0, so 11 is December.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm reads the fields as UTC, whereas mktime would apply the local time zone.
  return timegm(&t);
}

// Reads the file byte for byte, so line ends can be checked as written. A file that cannot be
// opened gives an empty text.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own folder and a clock set to 10:00:00, so the day files of one test cannot
// be mistaken for those of another.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // With the zone set to UTC, local time agrees with what at() builds; tzset makes the C library
    // take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    std::string temp = get_temp_path().c_str();
    // An empty path here would make the test folder relative to the working directory, and the
    // removal below would then act there.
    ASSERT_FALSE(temp.empty());
    m_folder = fs::path(temp) / ("log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run would otherwise be found by the tests that check which files
    // exist.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    g_now = at(10, 0, 0);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  // Builds the settings for one log. A null switch text leaves the trace file and its folder
  // absent, which is the case of tracing never having been set up.
  quelm::log::settings options(const char* switch_text) {
    quelm::log::settings s;
    s.trace_file = (m_folder / "system" / "trace.txt").string();
    if (switch_text != nullptr) {
      fs::create_directories(m_folder / "system");
      // The temporary stream closes at the end of this statement, so the text is on disk before a
      // log is built from the settings. Opening it also drops the text of an earlier call.
      std::ofstream(s.trace_file) << switch_text;
    }
    s.temp_folder = (m_folder / "temp").string();
    s.now = fixed_now;
    s.debugger_switches_on = false;
    return s;
  }

  fs::path m_folder;
};

}  // namespace

TEST_F(LogTest, TracingOffWritesNothingNotEvenTheSwitchFile) {
  // Declared outside the block so that it also records what the log might write while being
  // destroyed.
  platform::debug_recorder recorder;
  {
    quelm::log log(nullptr, options(nullptr));
    EXPECT_FALSE(log.trace_enabled());
    // Initialising succeeds with tracing off as well; its result does not tell whether anything is
    // written.
    EXPECT_TRUE(log.initialize("zelqlog"));
    log.print("%s", "hello");
    log.print_text("hello");
  }
  EXPECT_FALSE(fs::exists(m_folder / "system")) << "a missing switch file reads as off; none is made";
  EXPECT_EQ(recorder.text(), "");
  EXPECT_FALSE(fs::exists(m_folder / "temp"));
}

TEST_F(LogTest, SwitchTexts) {
  struct row {
    const char* text;
    bool on;
  } rows[] = {{"yes", true}, {"Enabled", true}, {"checked", true}, {"2", true}, {"no", false}, {"maybe", false}};
  // Every row rewrites the same trace file and builds a new log from it. Words are matched
  // whatever their case, and a text that is not recognised, such as "maybe", counts as off.
  for (const row& r : rows) {
    quelm::log log(nullptr, options(r.text));
    EXPECT_EQ(log.trace_enabled(), r.on) << r.text;
  }
}

TEST_F(LogTest, DayFileStartsWithStartLineThenInitialisationLine) {
  platform::debug_recorder recorder;
  quelm::log log(nullptr, options("yes"));
  ASSERT_TRUE(log.initialize("zelqlog"));
  // A second initialisation is refused and must not change the name, which the path check below
  // would reveal.
  EXPECT_FALSE(log.initialize("other"));
  const fs::path path = log.get_file_path().c_str();
  // temp / name / program path folders / year / month / day-pid-attempt.log
  const std::string expected_end = "/2026/12/15-" + std::to_string(GetCurrentProcessId()) + "-00000.log";
  // rfind with position 0 looks only at the start of the text, so this is a prefix test.
  EXPECT_EQ(path.string().rfind((m_folder / "temp" / "zelqlog").string(), 0), 0u) << path;
  EXPECT_NE(path.string().find("/test_log/"), std::string::npos) << path;
  EXPECT_EQ(path.string().substr(path.string().size() - expected_end.size()), expected_end);
  // The log is finalised before the file is read, so that the comparison sees its full content.
  log.finalize();
  const std::string content = read(path);
  const std::string stamp = "2026-12-15 10:00:00 ";
  ASSERT_EQ(content.rfind(stamp, 0), 0u) << content;
  const std::size_t first_end = content.find("\r\n");
  EXPECT_NE(content.substr(0, first_end).find("<log>Starting Log</log>"), std::string::npos) << content;
  // Searching from the end of the first line proves the order as well as the presence of the
  // second line.
  EXPECT_NE(content.find("<log>Log Initialized!!</log>\r\n", first_end), std::string::npos) << content;
  EXPECT_EQ(recorder.text(), content);  // every line also reached the debug output
}

TEST_F(LogTest, LinesOfOneTextShareTheirPrefixAndEmptyLinesAreDropped) {
  quelm::log log(nullptr, options("yes"));
  log.print_text("");  // opens and starts the file, writes no line of its own
  const fs::path path = log.get_file_path().c_str();
  // Created after the file was started, so the recorder holds only the lines of the two calls
  // below and the count can be exact.
  platform::debug_recorder recorder;
  // Mixes both kinds of line break and holds one empty line: three lines must come out.
  log.print_text("one\r\ntwo\n\nthree");
  // print_text takes its argument as plain text, so the percent sign is not read as a format.
  log.print_text("100%s unchanged");
  const std::string out = recorder.text();
  std::istringstream lines(out);
  std::string line, prefix;
  int count = 0;
  while (std::getline(lines, line)) {
    // getline removes only the line feed. The carriage return left here shows that lines given
    // with a bare line feed are also written with both characters.
    ASSERT_EQ(line.back(), '\r');
    const std::size_t text_at = line.find(count < 3 ? (count == 0 ? "one" : count == 1 ? "two" : "three") : "100%s");
    ASSERT_NE(text_at, std::string::npos) << line;
    // Whatever stands before the text of the first line is its prefix. The next two lines must
    // repeat it exactly; the fourth belongs to another call and is checked for its text only.
    if (count == 0) prefix = line.substr(0, text_at);
    if (count < 3) {
      EXPECT_EQ(line.substr(0, text_at), prefix);
    }
    ++count;
  }
  EXPECT_EQ(count, 4);
  EXPECT_NE(out.find("100%s unchanged\r\n"), std::string::npos);
  log.finalize();
  EXPECT_NE(read(path).find("<log>Starting Log</log>"), std::string::npos);
}

TEST_F(LogTest, DisabledAndUnknownCategories) {
  quelm::log log(nullptr, options("yes"));
  // Category 1 is disabled without any setup, which is why the line sent to it below never
  // appears.
  EXPECT_EQ(log.get_category(1).disabled, 1);
  EXPECT_STREQ(log.get_category(509).name.c_str(), "category_Socket");
  platform::debug_recorder recorder;
  log_category_printf(&log, 1, 0, "%s", "hidden");
  EXPECT_EQ(recorder.text(), "");
  // A number without an entry is not an error: its line is written, and it reads as enabled with
  // level 3000.
  log_category_printf(&log, 777, 0, "%s", "shown");
  EXPECT_NE(recorder.text().find("shown\r\n"), std::string::npos);
  EXPECT_EQ(log.get_category(777).level, 3000u);
  EXPECT_EQ(log.get_category(777).disabled, 0);
  // A null format is refused with an exception instead of being passed on to the formatting.
  EXPECT_THROW(log.print(nullptr), invalid_argument_exception);
}

TEST_F(LogTest, SettingACategoryOfLevelZeroDisablesIt) {
  quelm::log log(nullptr, options("yes"));
  platform::debug_recorder recorder;
  // The result tells whether the category is now disabled. Level 40 gives false and also switches
  // on a category that was disabled before.
  EXPECT_FALSE(log.set_trace_category(1, "category_Mine", 40));
  EXPECT_STREQ(log.get_category(1).name.c_str(), "category_Mine");
  EXPECT_EQ(log.get_category(1).level, 40u);
  log_category_printf(&log, 1, 0, "%s", "now shown");
  EXPECT_NE(recorder.text().find("now shown\r\n"), std::string::npos);
  // Level 0 disables the category, and a null name is stored as an empty one.
  EXPECT_TRUE(log.set_trace_category(900, nullptr, 0));
  EXPECT_EQ(log.get_category(900).number, 900u);
  EXPECT_STREQ(log.get_category(900).name.c_str(), "");
  log_category_printf(&log, 900, 0, "%s", "hidden");
  // The recorder still holds the earlier line, so the check looks for this text and not for an
  // empty record.
  EXPECT_EQ(recorder.text().find("hidden"), std::string::npos);
}

TEST_F(LogTest, FirstLineAfterMidnightStartsTheNewDaysFile) {
  quelm::log log(nullptr, options("yes"));
  // Set before initialising so that the first file belongs to the 15th.
  g_now = at(23, 59, 59);
  log.initialize("zelqlog");
  const std::string old_path = log.get_file_path().c_str();
  // Two seconds later it is the 16th. Moving the clock alone does nothing visible here; the next
  // line printed is what changes the file.
  g_now = at(0, 0, 1, 16);
  log.print("%s", "after midnight");
  // Asked for after the print, since the path changes with the rollover.
  const std::string new_path = log.get_file_path().c_str();
  log.finalize();
  // The attempt number starts again at 00000 for the new day.
  const std::string suffix = "/2026/12/16-" + std::to_string(GetCurrentProcessId()) + "-00000.log";
  ASSERT_GE(new_path.size(), suffix.size());
  EXPECT_EQ(new_path.substr(new_path.size() - suffix.size()), suffix);
  EXPECT_EQ(read(old_path).find("after midnight"), std::string::npos);
  const std::string content = read(new_path);
  EXPECT_EQ(content.rfind("2026-12-16 00:00:01 ", 0), 0u) << content;
  // The new day's file gets its own start line, ahead of the line that caused the rollover.
  EXPECT_LT(content.find("<log>Starting Log</log>"), content.find("after midnight")) << content;
}

TEST(LogElapsed, Forms) {
  // Below a second the number is padded, so 12 and 999 take the same width. Larger units appear
  // only when reached: 3723004 is one hour, two minutes, 3 seconds and 4 ms, giving 1:2:3.004, and
  // 90061001 adds a day in front. Only the milliseconds are filled with zeros.
  struct row {
    uint32 ms;
    const char* text;
  } rows[] = {{12, "  12ms "},           {999, " 999ms "},
              {1000, " 1.000s "},        {61005, " 1:1.005 "},
              {3723004, " 1:2:3.004 "},  {90061001, " 1:1:1:1.001 "}};
  for (const row& r : rows) EXPECT_EQ(quelm::log::elapsed_text(r.ms), r.text) << r.ms;
}

TEST_F(LogTest, FinalizeAndInitialiseResults) {
  quelm::log log(nullptr, options("no"));
  // finalize returns true just when it ends an initialised state, so it fails before the first
  // initialisation and when repeated. Tracing is off here, so these results do not depend on a
  // file.
  EXPECT_FALSE(log.finalize());
  EXPECT_TRUE(log.initialize(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(log.initialize("again"));
  EXPECT_TRUE(log.finalize());
  EXPECT_FALSE(log.finalize());
}

// One thread prints while the other keeps opening and closing the log, so both work on its file
// and state at once.
TEST_F(LogTest, FinalizeWhileAnotherThreadWrites) {
  quelm::log log(nullptr, options("yes"));
  platform::debug_recorder recorder;
  // The thread uses the log by reference, so it must be joined before the log goes out of scope.
  std::thread writer([&log] {
    for (int i = 0; i < 300; ++i) log.print("line %d", i);
  });
  for (int i = 0; i < 100; ++i) {
    log.initialize("zelqlog");
    log.finalize();
  }
  writer.join();
  EXPECT_NE(recorder.text().find("line 299\r\n"), std::string::npos);
}

TEST(DebugReport, AssertionWithoutDebuggerWritesNothingAndMessagesAreCut) {
  platform::debug_recorder recorder;
  // debug_report takes a ready argument list, so this wrapper collects the variable arguments and
  // closes the list again after the call.
  auto report = [](int kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = debug_report(kind, "f.cpp", 7, format, args);
    va_end(args);
    return result;
  };
  // Kind 2 is the assertion: without a debugger its text is dropped, while the kinds below reach
  // the debug output.
  EXPECT_EQ(report(2, "%s", "ignored"), 0);
  EXPECT_EQ(recorder.text(), "");
  EXPECT_EQ(report(0, "%s-%d", "warn", 5), 0);
  EXPECT_EQ(recorder.text(), "warn-5");
  // Cleared so that the exact comparison below sees the long message alone.
  recorder.clear();
  // A message that is too long is cut to its first 2047 characters, not dropped.
  report(1, "%s", std::string(5000, 'z').c_str());
  EXPECT_EQ(recorder.text(), std::string(2047, 'z'));
}

// The run-time's size prefixes, and numbers the same whatever the process locale.
TEST_F(LogTest, FormatsWithTheRunTimesSpecifiersAndNoLocale) {
  quelm::log log(nullptr, options("yes"));
  // print_v takes an argument list too; this wrapper lets the test pass plain arguments.
  auto print = [&log](const char* format, ...) {
    va_list args;
    va_start(args, format);
    log.print_v(0, format, args);
    va_end(args);
  };
  auto report = [](const char* format, ...) {
    va_list args;
    va_start(args, format);
    debug_report(0, "f.cpp", 7, format, args);
    va_end(args);
  };
  // Copied into a string because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string old_locale = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null and changes nothing when the locale is not installed. The prints below
  // then still test the size prefixes, but not the decimal comma.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  platform::debug_recorder recorder;
  print("%I64d|%.2f", static_cast<long long>(-1234567890123), 1.5);
  report("%I64u|%.2f", static_cast<unsigned long long>(18446744073709551615ull), 2.25);
  // Restored before the checks and the possible skip, so later tests do not run with German
  // numbers.
  std::setlocale(LC_NUMERIC, old_locale.c_str());
  EXPECT_NE(recorder.text().find("-1234567890123|1.50\r\n"), std::string::npos) << recorder.text();
  EXPECT_NE(recorder.text().find("18446744073709551615|2.25"), std::string::npos) << recorder.text();
  // Comes last so that the checks above have already counted.
  if (!german) GTEST_SKIP() << "no de_DE locale to switch to; the specifiers were checked";
}

TEST(SimpleLog, ForwardsOrDrops) {
  // Joins each text with its level, so one comparison covers content, level and order.
  struct collector : simple_log::target {
    std::string seen;
    void print(const string& text, int32 level) override { seen += std::string(text.c_str()) + std::to_string(level); }
  } target;
  // Without a target the text is dropped and the call does no harm.
  simple_log none;
  none.print(string("dropped"));
  simple_log to(&target, 4);
  // No level is given, so the one from the constructor, 4, is passed on; the next call overrides
  // it with 9.
  to.print(string("a"));
  to.print(string("b"), 9);
  EXPECT_EQ(target.seen, "a4b9");
}

TEST_F(LogTest, BlockedNamesAreSkippedAndTheAttemptsAreBounded) {
  // Where the day's files go for an unnamed log: temp/(null)/<program path>/2026/12/15-<pid>-N.log.
  fs::path base = m_folder / "temp" / "(null)";
  // relative_path drops the leading slash. Appending an absolute path would replace the base
  // instead of extending it.
  for (const auto& part : fs::read_symlink("/proc/self/exe").relative_path()) base /= part;
  base /= "2026/12";
  const std::string stem = (base / ("15-" + std::to_string(GetCurrentProcessId()) + "-")).string();
  auto name = [&stem](int attempt) {
    char number[8];
    // Five digits with leading zeros, as in the log's own file names: attempt 3 gives "00003".
    std::snprintf(number, sizeof number, "%05d", attempt);
    return stem + number + ".log";
  };
  // A folder in the file's place cannot be opened for appending: the next number is tried.
  for (int attempt = 0; attempt < 3; ++attempt) fs::create_directories(name(attempt));
  {
    quelm::log log(nullptr, options("yes"));
    log.print_text("x");
    // Numbers 0 to 2 are taken by folders, so the fourth attempt is the first that can open a
    // file.
    EXPECT_EQ(std::string(log.get_file_path().c_str()), name(3));
    log.finalize();
  }
  // The log left a real file under this number; it has to go before a folder can take its place.
  fs::remove(name(3));
  // Together with the three folders from before, this blocks all numbers from 0 to 99.
  for (int attempt = 3; attempt < 100; ++attempt) fs::create_directories(name(attempt));
  platform::debug_recorder recorder;
  quelm::log log(nullptr, options("yes"));
  log.print_text("still seen");  // no file can be had: the line reaches the debug output only
  EXPECT_NE(recorder.text().find("still seen\r\n"), std::string::npos);
  // Number 100 was free, so its absence shows that the log gives up after a hundred attempts.
  EXPECT_FALSE(fs::exists(name(100)));
}
