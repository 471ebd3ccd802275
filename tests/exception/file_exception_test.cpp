// file::exception pieces and copies; exception::result lists and result_pointer.
#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"

// The causes cover both sides of the rule: 2 and 3 must leave get_stack_text() null, while 5 must
// give a stack.
TEST(FileException, StackOnlyForCausesOtherThanMissingFileOrPathAndNeverPrinted) {
  struct row {
    int cause;
    bool has_stack;
  } rows[] = {{2, false}, {3, false}, {5, true}};
  for (const row& r : rows) {
    platform::debug_recorder recorder;
    {
      // The inner block ends the exception's life before the recorder is read, so what its
      // destructor writes is checked along with what its constructor wrote.
      file::exception e(nullptr, r.cause, 5, "x");
      EXPECT_EQ(e.get_stack_text() != nullptr, r.has_stack) << r.cause;
      // The flag is off even for cause 5, which does have a stack: having one and printing it are
      // separate matters.
      EXPECT_FALSE(e.print_call_stack);
    }
    // Construction and closing line only: no stack text reaches the output.
    EXPECT_EQ(recorder.text().find(" : "), std::string::npos) << recorder.text();
  }
}

TEST(FileException, DescriptionTagAndCauseNames) {
  file::exception e(nullptr, 5, 5, "x");
  // The two fives are different arguments: the one in brackets after the name is the cause, the
  // next is the OS error, and the path comes last.
  EXPECT_EQ(std::string(e.description_text()), ":simple:io_exception:file(accessDenied(5),5,x)");
  // -1 and 15 lie just outside the named causes and 14 is the last one inside, so an off-by-one in
  // the range check shows here at either end.
  EXPECT_STREQ(file::exception::cause_name(15), "unknown");
  EXPECT_STREQ(file::exception::cause_name(-1), "unknown");
  EXPECT_STREQ(file::exception::cause_name(14), "endOfFile");

  // A null path must be accepted. It reads back as an empty string and leaves the last field of
  // the tag empty; only the user message puts a placeholder in its place.
  file::exception unnamed(nullptr, 15, 0, nullptr);
  EXPECT_EQ(std::string(unnamed.description_text()), ":simple:io_exception:file(unknown(15),0,)");
  EXPECT_EQ(unnamed.get_cause(), 15);
  EXPECT_TRUE(unnamed.get_file_path().is_empty());
  string message;
  EXPECT_TRUE(unnamed.get_error_message(message));
  // The gap between the two dashes is where the system's text goes. OS error 0 has no such text,
  // so the dashes stand with nothing between them.
  EXPECT_STREQ(message.c_str(), "file error number: 15 -  - file: IDS_UNNAMED_FILE");
}

TEST(FileException, MessageNamesTheFileAndTheHolderLookup) {
  // A name of this process alone: the holder lookup searches every process, and other test
  // programs running at the same time hold files of their own.
  const std::string path = "/tmp/zelq-never-held-" + std::to_string(getpid());
  // The cause and the OS error differ on purpose: 11 is the number shown in the message, while 32
  // selects the sharing text and the holder lookup that follows it.
  file::exception e(nullptr, 11, 32, path.c_str());
  string message;
  ASSERT_TRUE(e.get_error_message(message));
  EXPECT_EQ(std::string(message.c_str()),
            "file error number: 11 - The process cannot access the file because it is being used by another "
            "process. Process Using the file Not Found  - file: " + path);
}

TEST(FileException, CatchByValueCopiesFieldsAndLogsAgain) {
  platform::debug_recorder recorder;
  try {
    throw file::exception(nullptr, 5, 13, "y");
  } catch (file::exception& thrown) {
    // Drops what constructing the thrown object wrote, so the text checked below can only come
    // from the copy.
    recorder.clear();
    file::exception again(thrown);  // what a handler taking it by value gets
    EXPECT_EQ(again.get_cause(), 5);
    EXPECT_EQ(again.get_os_error(), 13);
    EXPECT_STREQ(again.get_file_path().c_str(), "y");
    // A copy differs from its source here: a directly constructed exception has this flag off, as
    // the first test shows.
    EXPECT_TRUE(again.print_call_stack);
    EXPECT_NE(again.get_stack_text(), nullptr);
    EXPECT_EQ(recorder.text().rfind("log:exception", 0), 0u);
    EXPECT_NE(recorder.text().find(":file"), std::string::npos);
  }
}

TEST(ExceptionResult, StatusOneIsSilentStatusZeroLogs) {
  for (int status : {0, 1}) {
    platform::debug_recorder recorder;
    {
      // Either status makes a failed result holding one entry; the two differ only in whether
      // anything is logged. The block closes before the text is read, so output from destruction
      // counts too.
      result_pointer r(status);
      ASSERT_TRUE(r.failed());
      EXPECT_EQ(r->get_count(), 1);
      EXPECT_EQ(r->log_enabled(), status != 1);
    }
    const std::string out = recorder.text();
    std::size_t logs = 0;
    for (std::size_t at = out.find("log:exception"); at != std::string::npos; at = out.find("log:exception", at + 1))
      ++logs;
    // Each search restarts one past the last hit, so repeated pieces are counted one by one:
    // status 0 must give exactly two and status 1 none.
    EXPECT_EQ(logs, status == 1 ? 0u : 2u) << out;
    EXPECT_EQ(out.find("-continue") != std::string::npos, status != 1) << out;
  }
}

TEST(ExceptionResult, AddCreatesOnceAppendsAndReleasesEachOnce) {
  result_pointer r;
  EXPECT_TRUE(r.succeeded());
  // Adding null must not create a result, or a pointer that recorded no failure would start to
  // report one.
  r.add(nullptr);
  EXPECT_TRUE(r.succeeded());

  auto* first = adopt_new(new exception::exception());
  auto* second = adopt_new(new exception::exception());
  // These handles keep both objects alive after the list lets go, so their counts can still be
  // read: 2 while listed, 1 after the release.
  smart_pointer<exception::exception> keep_first(first), keep_second(second);
  {
    platform::debug_recorder recorder;
    r.add(first);
    EXPECT_EQ(recorder.text(), "log:exception");  // the new result's own part
  }
  exception::result* held = r.get();
  r.add(second);
  // The same address proves that the second add appended to the existing result instead of
  // building a new one.
  EXPECT_EQ(r.get(), held);
  EXPECT_EQ(r->get_count(), 2);
  EXPECT_EQ(first->get_ref_count(), 2);
  r.release();
  EXPECT_EQ(first->get_ref_count(), 1);
  EXPECT_EQ(second->get_ref_count(), 1);
}

TEST(ExceptionResult, TextOfTheList) {
  exception::result empty;
  EXPECT_TRUE(empty.get_text().is_empty());
  auto* a = adopt_new(new exception::exception());
  a->append_message("a");
  auto* b = adopt_new(new exception::exception());
  b->append_message("b");
  exception::result one{a};
  EXPECT_STREQ(one.get_text().c_str(), "a");
  // The texts are joined in list order with no separator, so "a" and "b" give "ab".
  exception::result two{a, b};
  EXPECT_STREQ(two.get_text().c_str(), "ab");
}

// Whatever errno a call fails with, the Win32 code it becomes has a message to show; 0, no
// error of the system, has none.
TEST(FileException, EveryCodeOfTheErrnoMappingHasASystemMessage) {
  // Linux errno values end at 133. The loop also passes through unassigned numbers such as 41,
  // which must still map to a code that has a message.
  for (int error_number = 1; error_number < 134; ++error_number) {
    const DWORD code = platform::win32_error_from_errno(error_number);
    EXPECT_TRUE(get_system_error_message(static_cast<int>(code)).has_char()) << error_number << " -> " << code;
  }
  EXPECT_STREQ(get_system_error_message(5), "Access is denied.");
  EXPECT_FALSE(get_system_error_message(0).has_char());
  EXPECT_FALSE(get_system_error_message(-1).has_char());
}
