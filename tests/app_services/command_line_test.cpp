// Command-line values, the parsed command line of a request and the command thread that gathers
// requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "object_model/exception/exception.h"
#include "multithreading/message_base.h"
#include "quelm/command_line.h"
#include "values/property_set.h"

namespace {

namespace fs = std::filesystem;

// The result owns its characters, so it stays valid after the temporary text taken from the var is
// gone, and EXPECT_EQ compares contents, not pointers.
std::string text_of(const var& value) { return value.get_string().c_str(); }

// One lookup in the table below. The value is compared only when found is true, so the "" in a
// not-found row is just a filler.
struct value_case {
  const char* line;
  const char* name;
  bool found;
  const char* value;
};

// A key counts only as a whole word: "apple", "myapp" and "snapp" do not match "app", yet the
// search goes on behind such a near miss, so "myapp=x app=z" gives "z". A key without '=' is found
// with an empty value, and the " : " separator is not required, as "app=first" shows.
TEST(CommandLineValue, MatchesWholeKeysOnly) {
  const value_case cases[] = {
      {"prog : app=y locale=de", "app", true, "y"},
      {"prog : app=y", "app", true, "y"},
      {"prog : app locale=de", "app", true, ""},
      {"prog : locale=de app", "app", true, ""},
      {"prog : apple=x", "app", false, ""},
      {"prog : myapp=x", "app", false, ""},
      {"prog : myapp=x app=z", "app", true, "z"},
      {"prog : myapp other", "app", false, ""},
      {"prog : snapp", "app", false, ""},
      {"app=first", "app", true, "first"},
      {"", "app", false, ""},
  };
  for (const value_case& c : cases) {
    // Starting from a non-empty text proves that a key without a value clears the output: for
    // "prog : app locale=de" a leftover "unchanged" would fail the comparison with "".
    string value = "unchanged";
    EXPECT_EQ(get_command_line_value(value, c.line, c.name), c.found) << c.line;
    if (c.found) {
      EXPECT_STREQ(value.c_str(), c.value) << c.line;
    }
  }
}

TEST(CommandLine, SwitchWordsIgnoreCaseAndUnknownWordsChangeNothing) {
  for (const char* word : {"PT", "pt", "Pt"}) {
    // A fresh object for each spelling, so that a command set by the previous word cannot make the
    // next one pass.
    command_line line;
    line.parse_param_flag(word);
    EXPECT_EQ(line.shell_command, command_line::command_file_print_to) << word;
  }
  command_line line;
  line.parse_param_flag("nonsense");
  EXPECT_EQ(line.shell_command, command_line::command_default);
  EXPECT_TRUE(line.show_splash);
  // The same object is used after the unknown word, so the splash is known to be still on just
  // before this switch turns it off.
  line.parse_param_flag("embedding");
  EXPECT_TRUE(line.run_embedded);
  EXPECT_FALSE(line.show_splash);
}

// In these calls the second argument is true for the switch word and the third for the last word.
// After "pt" the first plain word becomes the file and the next three fill printer, driver and
// port in that order. "extra" and "last" come when all four are taken and must overwrite none of
// them.
TEST(CommandLine, PrintToFillsPrinterThenDriverThenPort) {
  command_line line;
  line.parse_param("pt", true, false);
  line.parse_param("document.txt", false, false);
  for (const char* word : {"printer", "driver", "port", "extra"}) line.parse_param(word, false, false);
  line.parse_param("last", false, true);
  EXPECT_EQ(text_of(line.file), "document.txt");
  EXPECT_STREQ(line.printer_name.c_str(), "printer");
  EXPECT_STREQ(line.driver_name.c_str(), "driver");
  EXPECT_STREQ(line.port_name.c_str(), "port");
  EXPECT_TRUE(line.show_splash);
}

// The first word is the program and the second the file. Without an app and without a switch word,
// the file alone is enough to select the open command and to put show_platform=1 into the query.
TEST(CommandLine, FileWithoutAppOpensTheFileAndShowsThePlatform) {
  command_line line;
  line.parse_arguments("prog document.txt");
  EXPECT_STREQ(line.program.c_str(), "prog");
  EXPECT_EQ(text_of(line.file), "document.txt");
  EXPECT_TRUE(line.app.is_empty());
  EXPECT_EQ(line.shell_command, command_line::command_file_open);
  EXPECT_EQ(line.query_set()["show_platform"].m_element2.get_string(), string("1"));
}

TEST(CommandLine, UriJoinsOrReplacesTheFileArgument) {
  command_line alone;
  alone.parse_arguments("prog : uri=zelq://x");
  EXPECT_EQ(text_of(alone.file), "zelq://x");

  command_line joined;
  joined.parse_arguments("prog a.txt : uri=zelq://x");
  EXPECT_EQ(text_of(joined.file), "a.txt;zelq://x");
}

// The app id is compared with case, unlike the switch words. "session" is replaced by the value of
// session_start, while "Session" stays the app name although the same key is present.
TEST(CommandLine, SessionStartNamesTheAppOnlyForTheExactSessionId) {
  command_line session;
  session.parse_arguments("prog : app=session session_start=app/core app_type=application");
  EXPECT_STREQ(session.app.c_str(), "app/core");
  EXPECT_STREQ(session.app_type.c_str(), "application");

  command_line other_case;
  other_case.parse_arguments("prog : app=Session session_start=app/core");
  EXPECT_STREQ(other_case.app.c_str(), "Session");
}

// Points the build number lookup at a private folder. That folder setting belongs to the process
// and not to a command_line object, so it has to be put back after each test or later tests would
// read from a deleted folder.
class BuildNumber : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder = fs::temp_directory_path() / ("app_services_build_" + std::to_string(::getpid()));
    // Only the folders are made here. A test that does not call write() therefore runs with the
    // file missing.
    fs::create_directories(folder / "config/plugin");
    set_build_number_folder(file::path(folder.string().c_str()));
  }
  void TearDown() override {
    set_build_number_folder(file::path());
    fs::remove_all(folder);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // test goes on to parse. A second call would replace the content, not add to it.
  void write(const std::string& text) { std::ofstream(folder / "config/plugin/build_number.txt") << text; }
  fs::path folder;
};

// The trailing "\r\n" is cut while the space inside the text stays. A build_number on the command
// line wins even though the file exists.
TEST_F(BuildNumber, FileContentIsTrimmedAndAGivenNumberWins) {
  write("2026-12-15 07:00:01\r\n");
  command_line completed;
  EXPECT_EQ(completed.parse_process_command_line("prog : app=x"), 0);
  EXPECT_EQ(text_of(completed.query_set()["build_number"].m_element2), "2026-12-15 07:00:01");

  command_line given;
  given.parse_process_command_line("prog : app=x build_number=42");
  EXPECT_EQ(text_of(given.query_set()["build_number"].m_element2), "42");

  // Completing the query from the file is the work of parse_process_command_line. parse_arguments
  // alone takes in what the line holds and must not add the key.
  command_line arguments_only;
  arguments_only.parse_arguments("prog : app=x");
  EXPECT_FALSE(arguments_only.query.has_property("build_number"));
}

TEST_F(BuildNumber, MissingFileLeavesTheKeyAbsent) {
  command_line line;
  line.parse_process_command_line("prog : app=x");
  // has_property only asks. Indexing the set could add the entry, as the assignment to the "file"
  // key of a command thread further down relies on.
  EXPECT_FALSE(line.query.has_property("build_number"));
}

// The app keeps the leading slash of the path, and a uri without a path gives "/", not an empty
// app. Query values are percent-decoded, so "a%20b" arrives as "a b", and the file key also fills
// the file member.
TEST(CommandLine, UriPathIsTheAppAndItsQueryFillsTheSet) {
  command_line line;
  line.parse_uri("zelq://host/app/x?file=y&mode=a%20b");
  EXPECT_STREQ(line.app.c_str(), "/app/x");
  EXPECT_EQ(text_of(line.file), "y");
  EXPECT_EQ(text_of(line.query_set()["mode"].m_element2), "a b");

  command_line host_only;
  host_only.parse_uri("zelq://host");
  EXPECT_STREQ(host_only.app.c_str(), "/");

  // With two question marks the text behind the second one is the query: "p?ignored=1?k=v" yields
  // k=v, and the part between them is dropped.
  command_line twice;
  twice.parse_uri("zelq://host/p?ignored=1?k=v");
  EXPECT_EQ(text_of(twice.query_set()["k"].m_element2), "v");
  EXPECT_FALSE(twice.query.has_property("ignored"));
}

// The text is stored before the exception is raised, so a caller that catches it can still read
// what was passed in.
TEST(CommandLine, ParseVariantKeepsTheTextThenRaises) {
  command_line line;
  EXPECT_THROW(line.parse_variant("some text"), not_implemented);
  EXPECT_STREQ(line.text.c_str(), "some text");
}

// Assignment and copy construction differ here on purpose of the test: assignment leaves out
// driver, app and shell command, while the copy constructor takes driver and app along. Replacing
// the assignment operator with a memberwise one would break these checks.
TEST(CommandLine, AssignmentCopiesOnlyFlagsFileAndTwoPrinterTexts) {
  command_line source;
  source.parse_param("pt", true, false);
  source.parse_param("f", false, false);
  source.parse_param("printer", false, false);
  source.parse_param("driver", false, false);
  source.parse_param("port", false, true);
  source.app = "a";
  command_line target;
  target = source;
  EXPECT_EQ(text_of(target.file), "f");
  EXPECT_STREQ(target.printer_name.c_str(), "printer");
  EXPECT_STREQ(target.port_name.c_str(), "port");
  EXPECT_TRUE(target.driver_name.is_empty());
  EXPECT_TRUE(target.app.is_empty());
  // The "pt" switch set the source to print-to, so the default value here shows that assignment
  // does not carry the command over.
  EXPECT_EQ(target.shell_command, command_line::command_default);

  const command_line copy(source);
  EXPECT_STREQ(copy.driver_name.c_str(), "driver");
  EXPECT_STREQ(copy.app.c_str(), "a");
}

// Each consolidate call appends the request's file to a list in order of arrival and merges its
// query into the thread's own. "install" from the first request is still there after the second
// one, which does not mention it.
TEST(CommandThread, GathersFilesAndQueriesOfEveryRequest) {
  command_thread thread;
  smart_pointer<command_line> first(adopt_new(new command_line()));
  first->parse_arguments("prog a.txt : install");
  thread.consolidate(first);
  smart_pointer<command_line> second(adopt_new(new command_line()));
  second->parse_arguments("prog b.txt : build_number=7");
  thread.consolidate(second);
  // Pointers are compared: the thread has to keep the very object it was given, not a copy of it.
  EXPECT_EQ(thread.last_command_line.get(), second.get());
  ASSERT_EQ(thread.file.stra().get_count(), 2);
  EXPECT_STREQ(thread.file.stra()[0].c_str(), "a.txt");
  EXPECT_STREQ(thread.file.stra()[1].c_str(), "b.txt");
  EXPECT_TRUE(thread.has_property("install"));
  EXPECT_EQ(text_of(thread.property("build_number")), "7");
  // Neither request had a file key in its query. The answer comes from the gathered files, and the
  // key is matched without regard to case.
  EXPECT_TRUE(thread.has_property("FILE"));

  // The same thread or none adds nothing.
  thread.consolidate(&thread);
  // The cast gives the null pointer the thread type, so this call reaches the same overload as the
  // one before it.
  thread.consolidate(static_cast<command_thread*>(nullptr));
  // Without a guard, merging the thread with itself would append its own two files again and give
  // four.
  EXPECT_EQ(thread.file.stra().get_count(), 2);
}

// A new thread has neither files nor a query entry, so the key is absent at first. Once the query
// holds it, its value is returned under any case tried here.
TEST(CommandThread, FileKeyFollowsTheQueryEntryWhenNoFileWasGiven) {
  command_thread thread;
  EXPECT_FALSE(thread.has_property("file"));
  thread.query_set()["file"] = "from-query";
  EXPECT_TRUE(thread.has_property("File"));
  EXPECT_EQ(text_of(thread.property("FILE")), "from-query");
}

// The request function sees the command and its false comes back as the result of on_command. The
// command and its description are recorded at the same index, with a stock sentence for a command
// that was given none.
TEST(CommandThread, OnCommandRecordsTheCommandAndItsDescription) {
  command_thread thread;
  int seen = 0;
  thread.set_request_function([&seen](primitive::command* c) {
    seen = c->get_code();
    return false;
  });
  smart_pointer<primitive::command> command(adopt_new(new primitive::command(nullptr, 12)));
  EXPECT_FALSE(thread.on_command(command));
  EXPECT_EQ(seen, 12);
  ASSERT_EQ(thread.commands.get_count(), 1);
  EXPECT_STREQ(thread.descriptions[0].c_str(), "this is a command that was not described");
  // Without an owner thread there is nobody to post to.
  EXPECT_FALSE(thread.post_command(3));
}

TEST(ProcessHelpers, FindInPathTakesTheFirstFolderHoldingTheProgram) {
  const fs::path folder = fs::temp_directory_path() / ("app_services_path_" + std::to_string(::getpid()));
  fs::create_directories(folder / "one");
  fs::create_directories(folder / "two");
  std::ofstream(folder / "two/tool") << "x";
  const char* old = std::getenv("PATH");
  // The value is copied before setenv changes PATH, because the pointer from getenv may no longer
  // be valid afterwards.
  const std::string saved = old != nullptr ? old : "";
  // Folder "one" comes first but is still empty, so the hit in "two" shows that the search goes on
  // past a folder without the program.
  const std::string list = (folder / "one").string() + ":" + (folder / "two").string();
  ::setenv("PATH", list.c_str(), 1);
  EXPECT_STREQ(find_in_path("tool").c_str(), (folder / "two/tool").string().c_str());
  EXPECT_TRUE(find_in_path("missing").is_empty());
  // With a test, the first entry it accepts: here the executable one, past a plain file.
  std::ofstream(folder / "one/tool") << "x";
  // Only this copy gets the execute permission. The one just written to "one" has none, which is
  // what separates the search with a test from the search without one.
  fs::permissions(folder / "two/tool", fs::perms::owner_all);
  const auto executable = [](const file::path& p) { return ::access(p.c_str(), X_OK) == 0; };
  EXPECT_STREQ(find_in_path("tool").c_str(), (folder / "one/tool").string().c_str());
  EXPECT_STREQ(find_in_path("tool", executable).c_str(), (folder / "two/tool").string().c_str());
  // Unset, PATH is what a program start searches: the system's program folders.
  ::unsetenv("PATH");
  EXPECT_FALSE(find_in_path("sh").is_empty());
  ::setenv("PATH", saved.c_str(), 1);
  fs::remove_all(folder);
  EXPECT_STREQ(process_platform_name().c_str(), "x86");
}

// Counts its calls in the int behind the argument. It returns true each time, and with that answer
// the wait with a negative limit below runs to the end of the child.
bool count_polls(int, void* argument) {
  ++*static_cast<int*>(argument);
  return true;
}

// A limit of 0 polls once and returns 259, the system's code for a process that is still active,
// since "sleep 1" cannot have finished. A limit of -1 waits for the end and returns the child's
// exit code. A program that cannot be started gives -1.
TEST(ProcessHelpers, ShellExecuteAndWaitPollsOnceForZeroAndToTheEndForNegative) {
  int polls = 0;
  uint32 id = 0;
  EXPECT_EQ(shell_execute_and_wait("sleep", "1", nullptr, 1, 0, 10, count_polls, &polls, &id), 259);
  EXPECT_EQ(polls, 1);
  EXPECT_NE(id, 0u);
  polls = 0;
  // The quoted part must reach the shell as one argument. Split at the space, the shell would run
  // plain "exit" with 3 as its name and end with 0.
  EXPECT_EQ(shell_execute_and_wait("sh", "-c \"exit 3\"", nullptr, 1, -1, 10, count_polls, &polls, nullptr), 3);
  EXPECT_EQ(shell_execute_and_wait("/nonexistent/program", "", nullptr, 1, -1, 10, nullptr, nullptr, nullptr), -1);
}

}  // namespace

namespace {

// Each "::" of the class id becomes a folder step, so "skiplet::settings" is the file "settings"
// in "skiplet". The test creates no folder itself, so storing has to do it. A text and a number
// are stored to show that both kinds come back.
TEST(ObjectStore, ObjectsRoundTripUnderTheirClassIdPath) {
  const fs::path folder = fs::temp_directory_path() / ("app_services_store_" + std::to_string(::getpid()));
  const file::path where(folder.string().c_str());
  property_set stored;
  stored["name"] = "plinket";
  stored["speed"] = 3;
  ASSERT_TRUE(store_object("skiplet::settings", stored, where));
  EXPECT_TRUE(fs::is_regular_file(folder / "skiplet/settings"));
  property_set loaded;
  ASSERT_TRUE(load_object("skiplet::settings", loaded, where));
  EXPECT_TRUE(loaded.matches(stored));
  property_set missing;
  EXPECT_FALSE(load_object("skiplet::none", missing, where));
  fs::remove_all(folder);
}

// The negative lparam shows that its sign survives the trip through the message record.
TEST(ApplicationHelpers, MessagesAndInterfaceOnlyOperations) {
  const smart_pointer<message::base> record = new_message(nullptr, 0x87C0, 49, -2);
  EXPECT_EQ(record->message, 0x87C0u);
  EXPECT_EQ(record->wparam, 49u);
  EXPECT_EQ(record->lparam, -2);
  EXPECT_THROW(throw_interface_only_exception(nullptr), interface_only_exception);
}

}  // namespace
