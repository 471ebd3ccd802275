// The native binary file: opening by flags, sharing held against other opens and the thread's
// sharing wait, 64-bit lengths and positions, duplicates, range locks and a destructor that never
// throws; and the standard-I/O text file with the stream mode its flags mean.
// First: the thread's bases name the class `signal`, which <csignal> would hide.
#include "multithreading/thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "os/windows/file.h"
#include "os/windows/stdio_file.h"
#include "streams/file_status.h"

namespace stdfs = std::filesystem;

namespace {

// The file::exception cause in a failed result; -1 for a failure without one, -2 for success.
int cause_of(const result_pointer& result) {
  if (result.succeeded()) return -2;
  // A failed result may carry no exception, so the size is checked before the first element is
  // read.
  if (result->get_size() == 0) return -1;
  // The pointer form of the cast gives null for another exception class, which then counts as -1
  // like an empty failure. Only the first exception is looked at.
  auto* e = dynamic_cast<file::exception*>((*result)[0].get());
  return e == nullptr ? -1 : e->get_cause();
}

std::string contents(const stdfs::path& p) {
  // Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
  // string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class native_files : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder; the
    // removal that follows clears what an earlier process with the same id may have left.
    root = stdfs::temp_directory_path() / ("zelq-native-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root);
  }
  void TearDown() override { stdfs::remove_all(root); }
  string at(const std::string& name) const { return string((root / name).c_str()); }
  stdfs::path root;
};

// Both sets share everything, so when an open with them is refused, the refusal comes from what
// the other holder allows.
constexpr file::open_flags read_only = file::open_read | file::open_share_all;
constexpr file::open_flags read_write = file::open_read | file::open_write | file::open_share_all;

TEST_F(native_files, OpensByTheirFlags) {
  windows::file f;
  EXPECT_EQ(cause_of(f.open(string(), read_only)), -1);
  // Without open_create a missing file is a failure that carries no file::exception, hence -1, and
  // the attempt must not leave a file behind.
  EXPECT_EQ(cause_of(f.open(at("missing"), read_only)), -1);
  EXPECT_EQ(cause_of(f.open(at("no/such/folder/x"), read_only)), -1);
  EXPECT_FALSE(stdfs::exists(root / "missing"));

  ASSERT_EQ(cause_of(f.open(at("made"), read_write | file::open_create)), -2);
  f.write("hello", 5);
  f.close();
  EXPECT_EQ(contents(root / "made"), "hello");
  // Create and keep: the contents stay; create alone truncates.
  ASSERT_EQ(cause_of(f.open(at("made"), read_write | file::open_create | file::open_keep_contents)), -2);
  // Five bytes are the "hello" written before; the next open drops open_keep_contents and finds
  // length 0.
  EXPECT_EQ(f.get_length(), 5);
  f.close();
  ASSERT_EQ(cause_of(f.open(at("made"), read_write | file::open_create)), -2);
  EXPECT_EQ(f.get_length(), 0);
  f.close();
  ASSERT_EQ(cause_of(f.open(at("deep/er/x"), read_write | file::open_create | file::open_create_folders)), -2);
  f.close();
  EXPECT_TRUE(stdfs::exists(root / "deep/er/x"));
  // A folder is no file: the failure comes with its exception.
  EXPECT_GT(cause_of(f.open(at("deep"), read_write)), 0);
}

TEST_F(native_files, ReadsWritesAndSeeksPast4GiBWithoutMovingForTheLength) {
  windows::file f;
  ASSERT_EQ(cause_of(f.open(at("big"), read_write | file::open_create)), -2);
  // The value is 4294967303, whose low 32 bits are just 7. A position cut to 32 bits anywhere on
  // the way would land at byte 7 and fail the checks below.
  const filesize far = (filesize{1} << 32) + 7;
  f.set_length(far + 3);
  EXPECT_EQ(f.seek(far, file::seek_begin), far);
  f.write("xyz", 3);
  EXPECT_EQ(f.get_position(), far + 3);
  // Ten bytes before the text is neither the start nor the end, so a get_length that seeks to the
  // end and does not return would show in the next position.
  f.seek(far - 10, file::seek_begin);
  EXPECT_EQ(f.get_length(), far + 3);
  EXPECT_EQ(f.get_position(), far - 10);  // the length left the position where it was
  f.seek(far, file::seek_begin);
  char got[8] = {};
  // Eight bytes are asked for but three are left: a short read returns what there is, and only the
  // read after it returns 0.
  EXPECT_EQ(f.read(got, sizeof got), 3u);
  EXPECT_EQ(std::string(got, 3), "xyz");
  EXPECT_EQ(f.read(got, sizeof got), 0u);  // at the end
  EXPECT_EQ(f.read(got, 0), 0u);
  f.write("", 0);  // nothing
  EXPECT_EQ(f.get_length(), far + 3);

  file::file_status status;
  ASSERT_TRUE(f.get_status(status));
  EXPECT_EQ(status.m_size, far + 3);
  EXPECT_STREQ(status.m_full_path.c_str(), at("big").c_str());
  EXPECT_STREQ(f.get_file_name().c_str(), "big");
  f.close();
  // Closed, only the name is told.
  file::file_status closed;
  // The call still succeeds on a closed file: the path is remembered, while the size stays 0.
  EXPECT_TRUE(f.get_status(closed));
  EXPECT_EQ(closed.m_size, 0);
  EXPECT_STREQ(closed.m_full_path.c_str(), at("big").c_str());
}

TEST_F(native_files, AnExclusiveOpenRefusesOthersAtOnceOutsideFrameworkThreads) {
  windows::file holder;
  // No share flag is given, which makes this open exclusive.
  ASSERT_EQ(cause_of(holder.open(at("held"), file::open_read | file::open_write | file::open_create)), -2);
  windows::file other;
  const auto start = std::chrono::steady_clock::now();
  // The test's own thread was not started by begin_thread, so the open is refused without the
  // sharing wait; the limit of one second below checks that.
  EXPECT_EQ(cause_of(other.open(at("held"), read_only)), 11);  // sharingViolation
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // A read-sharing open lets readers in, not writers.
  holder.close();
  ASSERT_EQ(cause_of(holder.open(at("held"), file::open_read | file::open_share_read)), -2);
  EXPECT_EQ(cause_of(other.open(at("held"), file::open_read | file::open_share_read)), -2);
  other.close();
  // The second reader is closed by now, so the refusal comes from the holder alone: it shares
  // reading, and this open also asks for writing.
  EXPECT_EQ(cause_of(other.open(at("held"), read_write)), 11);
}

// Carries the settings into the thread and the results back. The settings and the path are filled
// in before the thread starts and only read by it; the results are atomic because two threads
// touch them.
struct wait_case {
  wait_case(bool set, uint32 ms) : set_wait(set), wait_ms(ms) {}
  bool set_wait;
  uint32 wait_ms;
  // -3 is neither of cause_of's own codes, so a thread that never got to its open can't pass for a
  // success or a plain failure.
  std::atomic<int> cause{-3};
  std::atomic<int64> elapsed_ms{0};
  std::string path;
};

uint32 open_held(void* parameter) {
  auto* c = static_cast<wait_case*>(parameter);
  // Set from inside the thread because the wait belongs to the calling thread, and before the open
  // that is to use it.
  if (c->set_wait) thread_file_info_set(duration::milliseconds(c->wait_ms));
  windows::file f;
  const auto start = std::chrono::steady_clock::now();
  c->cause = cause_of(f.open(string(c->path.c_str()), read_only));
  c->elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return 0;
}

TEST_F(native_files, AFrameworkThreadWaitsAFewSecondsForASharedOutFileOrWhatItSet) {
  // The default wait has to fit into the 10000 ms for which this test waits for each thread.
  EXPECT_LE(windows::file::default_sharing_wait_ms, 10000u);
  windows::file holder;
  ASSERT_EQ(cause_of(holder.open(at("held"), file::open_read | file::open_write | file::open_create)), -2);
  // Its own short wait: refused after it.
  wait_case refused{true, 300};
  refused.path = at("held").c_str();
  auto t = begin_thread(nullptr, &open_held, &refused);
  ASSERT_FALSE(t.is_null());
  ASSERT_TRUE(t->wait(duration::milliseconds(10000)).signaled());
  EXPECT_EQ(refused.cause.load(), 11);
  // The bound is 50 ms below the 300 ms set, to allow for coarse timers.
  EXPECT_GE(refused.elapsed_ms.load(), 250);
  // The default wait: the file is had once the holder lets go.
  wait_case waited{false, 0};
  waited.path = at("held").c_str();
  auto u = begin_thread(nullptr, &open_held, &waited);
  ASSERT_FALSE(u.is_null());
  // The holder keeps the file for 400 ms so that the thread meets it while held; closing it
  // earlier could let the open succeed without any wait.
  Sleep(400);
  holder.close();
  ASSERT_TRUE(u->wait(duration::milliseconds(10000)).signaled());
  EXPECT_EQ(waited.cause.load(), -2);
  // The thread's clock starts only when it runs, later than the Sleep here may have begun.
  // Starting 60 ms late it would measure about 340 ms, so 300 leaves room for that.
  EXPECT_GE(waited.elapsed_ms.load(), 300);
}

TEST_F(native_files, ADuplicateSharesTheFileAndOutlivesTheOriginal) {
  auto f = smart_pointer<windows::file>(adopt_new(new windows::file));
  ASSERT_EQ(cause_of(f->open(at("dup"), file::open_read | file::open_write | file::open_create)), -2);
  f->write("abc", 3);
  // duplicate() returns a raw pointer whose ownership passes to the caller, here taken over by the
  // smart pointer.
  smart_pointer<file::file> twin(adopt_new(f->duplicate()));
  ASSERT_FALSE(twin.is_null());
  EXPECT_EQ(twin->get_position(), 3);  // one open file, one position
  f->close();
  // Written at the shared position 3, after the original was closed, so the text follows "abc"
  // instead of replacing it.
  twin->write("def", 3);
  // The exclusive lock stays with the duplicate.
  windows::file other;
  EXPECT_EQ(cause_of(other.open(at("dup"), read_only)), 11);
  twin->close();
  EXPECT_EQ(contents(root / "dup"), "abcdef");
  // A closed file has nothing to duplicate: a file::exception, not a bare number.
  windows::file closed;
  EXPECT_THROW(closed.duplicate(), file::exception);
}

TEST_F(native_files, RangeLocksHoldAgainstOtherHandles) {
  windows::file a;
  windows::file b;
  ASSERT_EQ(cause_of(a.open(at("ranges"), read_write | file::open_create)), -2);
  ASSERT_EQ(cause_of(b.open(at("ranges"), read_write)), -2);
  a.set_length(100);
  // Bytes 10 to 19 are locked. Both files were opened sharing everything, so only the range lock
  // can keep them apart.
  a.lock_range(10, 10);
  // Caught by hand rather than with EXPECT_THROW so that the cause can be checked too. Bytes 15
  // and 16 lie within the held range.
  try {
    b.lock_range(15, 2);
    ADD_FAILURE() << "the range is held";
  } catch (const file::exception& e) {
    EXPECT_EQ(e.get_cause(), 12);  // lockViolation
  }
  // Bytes 20 to 24 start right after the held range, so an end counted one too far would make this
  // throw and fail the test.
  b.lock_range(20, 5);  // beside it
  a.unlock_range(10, 10);
  // The same call that was refused above now has to pass, which shows that the unlock freed the
  // range.
  b.lock_range(15, 2);
}

TEST_F(native_files, FlushOfAReadOnlyFileDoesNothingAndTheDestructorNeverThrows) {
  // The temporary stream is closed at the end of this statement, so the byte is on disk before the
  // file is opened below.
  std::ofstream(root / "r") << "r";
  {
    windows::file f;
    ASSERT_EQ(cause_of(f.open(at("r"), read_only)), -2);
    f.flush();
    EXPECT_THROW(f.write("x", 1), file::exception);
  }
  // Destroyed open, it is closed with what was written.
  EXPECT_NO_THROW({
    windows::file f;
    ASSERT_EQ(cause_of(f.open(at("full"), read_write | file::open_create)), -2);
    f.write("data", 4);
  });
  EXPECT_EQ(contents(root / "full"), "data");
}

TEST(native_file_failures, TheOpeningConstructorThrowsForAMissingFile) {
  // A constructor has no result to return, so the failure that open() would report has to come as
  // an exception.
  EXPECT_THROW(windows::file(nullptr, "/nonexistent-zelq/x", read_only), file::exception);
}

// ---- the standard-I/O file ----

TEST(stdio_file_modes, EveryFlagWordGivesAModeThatCanDoWhatItAsks) {
  struct row {
    file::open_flags flags;
    const char* mode;
  };
  // Writing alone gives "a" because "w" would empty a file that open_create did not ask to
  // replace. "r+" keeps the contents and lets writes go anywhere, while "a+" sends every write to
  // the end.
  const row rows[] = {
      {file::open_read, "r"},
      {file::open_write, "a"},
      {file::open_read | file::open_write, "r+"},
      {file::open_write | file::open_create, "w"},
      {file::open_read | file::open_write | file::open_create, "w+"},
      {file::open_write | file::open_create | file::open_keep_contents, "a"},
      {file::open_read | file::open_write | file::open_create | file::open_keep_contents, "a+"},
      {file::open_read | file::open_binary, "rb"},
      {file::open_write | file::open_create | file::open_binary, "wb"},
  };
  for (const auto& r : rows) EXPECT_EQ(windows::stdio_file::mode_of(r.flags), r.mode) << std::hex << r.flags;
}

TEST_F(native_files, AStdioFileOpenedForWritingWrites) {
  windows::stdio_file f;
  ASSERT_EQ(cause_of(f.open(at("t.txt"), file::open_write | file::open_create)), -2);
  f.write_string("first line\n");
  f.write("second", 6);
  f.close();
  EXPECT_EQ(contents(root / "t.txt"), "first line\nsecond");
  // Appending without creating, then reading back.
  ASSERT_EQ(cause_of(f.open(at("t.txt"), file::open_write)), -2);
  f.write_string("\nthird");
  f.close();
  // Reading and writing without open_create means "r+", so the three lines stay and the position
  // starts at 0.
  ASSERT_EQ(cause_of(f.open(at("t.txt"), file::open_read | file::open_write)), -2);
  string line;
  ASSERT_TRUE(f.read_string(line));
  EXPECT_STREQ(line.c_str(), "first line");
  // Besides going to the first byte, this is the repositioning that C streams require between a
  // read and a following write.
  f.seek(0, file::seek_begin);
  f.write("F", 1);  // read and write, not append: the first byte changes
  f.close();
  EXPECT_EQ(contents(root / "t.txt"), "First line\nsecond\nthird");
  EXPECT_EQ(cause_of(f.open(at("missing.txt"), file::open_read)), -1);
  EXPECT_FALSE(stdfs::exists(root / "missing.txt"));
}

TEST_F(native_files, AStdioFileReadsLongLinesWholeWithoutTheirEnds) {
  const std::string long_line(300, 'x');
  // Binary mode puts "\r\n" on disk unchanged. The text covers a long line with a two-character
  // end, a plain one, an empty one and a last one without any end.
  std::ofstream(root / "lines.txt", std::ios::binary) << long_line << "\r\nnext\n\nlast";
  windows::stdio_file f;
  ASSERT_EQ(cause_of(f.open(at("lines.txt"), file::open_read)), -2);
  string line;
  ASSERT_TRUE(f.read_string(line));
  EXPECT_EQ(std::string(line.c_str()), long_line);
  ASSERT_TRUE(f.read_string(line));
  EXPECT_STREQ(line.c_str(), "next");
  ASSERT_TRUE(f.read_string(line));
  // An empty line still returns true, so callers have to stop on the return value and not on an
  // empty string.
  EXPECT_STREQ(line.c_str(), "");
  ASSERT_TRUE(f.read_string(line));
  EXPECT_STREQ(line.c_str(), "last");
  EXPECT_FALSE(f.read_string(line));
  // Both calls throw although the file is open: duplicates and range locks are features of the
  // native file only.
  EXPECT_THROW(f.duplicate(), not_supported_exception);
  EXPECT_THROW(f.lock_range(0, 1), not_supported_exception);
}

}  // namespace
