// The second layer's file and folder operations: opening for writing, reading lines, the
// folder service that decides no path by its form, and the nine-level time-square form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "object_model/exception/file_exception.h"
#include "os/windows/file_system.h"
#include "filesystem/fs/data.h"
#include "platform/kernel/kernel_files.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "streams/file.h"

namespace {

namespace stdfs = std::filesystem;

// The user's web file system: knows one path and records what it was asked.
class user_files : public fs::data {
public:
  // The path is recorded before the answer is known, so a miss counts as a question just like a
  // hit. The size of asked is therefore the number of calls.
  bool file_exists(const file::path& p) override {
    asked.emplace_back(p.c_str());
    return std::string(p.c_str()) == "uifs://me/there.txt";
  }
  std::vector<std::string> asked;
};

struct layer_two_files : ::testing::Test {
  void SetUp() override {
    // The process id keeps test programs running at the same time apart.
    root = stdfs::temp_directory_path() / ("zelq-layer-two-" + std::to_string(getpid()));
    // An earlier process with the same id may have left its folder behind, so it is cleared before
    // use.
    stdfs::remove_all(root);
    stdfs::create_directories(root);
  }
  void TearDown() override { stdfs::remove_all(root); }
  file::path at(const std::string& name) const { return file::path(string((root / name).c_str())); }
  stdfs::path root;
};

TEST_F(layer_two_files, OpenForWriteMakesTheFoldersAndThrowsWhenNothingOpens) {
  quelm::system owner;
  // The owner holds the folder service, and the service is given a pointer back to the owner.
  owner.m_pdir_system = smart_pointer<file::dir::system>(adopt_new(new windows::zorth::dir(&owner)));
  windows::zorth::file_system files(&owner);
  {
    // The inner block ends the file object's life before the file is read back below.
    smart_pointer<file::file> out = files.open_for_write(at("a/b/new.txt"), &owner);
    ASSERT_TRUE(out.is_set());
    out->write("hello", 5);
  }
  std::ifstream written(root / "a/b/new.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hello");
  // The layer's file creation is the same operation.
  EXPECT_TRUE(files.create_file(at("c/other.txt"), &owner).is_set());
  EXPECT_TRUE(stdfs::exists(root / "c/other.txt"));
  // A folder stands where the file should be.
  stdfs::create_directories(root / "taken");
  // A try block is used instead of EXPECT_THROW because the fields of the exception are examined
  // too.
  try {
    files.open_for_write(at("taken"), &owner);
    ADD_FAILURE() << "no exception";
  } catch (const file::exception& e) {
    EXPECT_EQ(e.cause, 0);
    EXPECT_EQ(e.os_error, -1);
    EXPECT_EQ(std::string(e.file_path.c_str()), (root / "taken").string());
  }
  // Lets go of the folder service while the owner it was given is still whole.
  owner.m_pdir_system.release();
}

TEST_F(layer_two_files, ReadLinesAppendsEveryLineAndNothingForAMissingFile) {
  // The data holds an empty third line and a last line without a line end; both must come back as
  // lines.
  std::ofstream(root / "lines.txt", std::ios::binary) << "one\ntwo\n\nfour";
  file::system files;
  string_array<string> lines;
  // An element already present shows that reading appends: 1 kept and 4 read make 5.
  lines.add(string("kept"));
  files.read_lines(lines, at("lines.txt"), nullptr);
  ASSERT_EQ(lines.get_size(), 5);
  EXPECT_STREQ(lines.element_at(1).c_str(), "one");
  EXPECT_STREQ(lines.element_at(2).c_str(), "two");
  EXPECT_STREQ(lines.element_at(3).c_str(), "");
  EXPECT_STREQ(lines.element_at(4).c_str(), "four");
  // A missing file raises nothing and leaves the array at 5.
  files.read_lines(lines, at("missing.txt"), nullptr);
  EXPECT_EQ(lines.get_size(), 5);
}

TEST_F(layer_two_files, TheSecondLayersFolderServiceDecidesNoPathByItsForm) {
  std::ofstream(root / "link.lnk") << "x";
  windows::zorth::dir second;
  file::dir::system first;
  for (const std::string& text : {std::string("http://h/x"), std::string("/a/b.zip"), (root / "link.lnk").string()}) {
    // Starts as true, so the check below proves that the call sets it to false even when it
    // answers that it decided nothing.
    bool folder = true;
    EXPECT_FALSE(second.is_by_kind(folder, file::path(string(text.c_str())), nullptr)) << text;
    EXPECT_FALSE(folder) << text;
  }
  // Starts as false for the opposite reason. The return value says the form of the path decided
  // the matter, and the out value says it counts as a folder; /a/b.zip need not exist for that.
  bool folder = false;
  EXPECT_TRUE(first.is_by_kind(folder, file::path("/a/b.zip"), nullptr));
  EXPECT_TRUE(folder);
  // The folder test does not rest on it.
  EXPECT_TRUE(second.is(file::path(string(root.c_str())), nullptr));
}

TEST_F(layer_two_files, TheNineLevelTimeSquareFormAlwaysRaisesInterfaceOnly) {
  quelm::system owner;
  owner.m_pdir_system = smart_pointer<file::dir::system>(adopt_new(new windows::zorth::dir(&owner)));
  windows::zorth::file_system files(&owner);
  EXPECT_THROW(files.time_square_path_9(&owner, string("anything")), interface_only_exception);
  // The same exception comes from the folder service directly, with an empty text this time, so
  // the text plays no part.
  EXPECT_THROW(owner.m_pdir_system->time_square_root_9(string(), &owner), interface_only_exception);
  // Without a folder service the answer is the same.
  EXPECT_THROW(files.time_square_path_9(nullptr, string()), interface_only_exception);
  owner.m_pdir_system.release();
}

TEST_F(layer_two_files, UserFileSystemPathsAreAskedOfTheSignedInUsersWebFileSystemOnly) {
  quelm::system owner;
  quelm::session session;
  owner.set_session(&session);
  quelm::application app;
  app.set_system(&owner);
  windows::zorth::file_system files(&owner);
  EXPECT_FALSE(files.exists(file::path("uifs://me/there.txt"), &app));  // nobody's web file system
  smart_pointer<user_files> mine(adopt_new(new user_files()));
  // The session gets a plain pointer while mine keeps the object. mine is declared after session
  // and so is destroyed first, which is why the pointer is cleared at the end.
  session.m_pifs = mine.get();
  // The session has a web file system, but nobody is signed in to it.
  EXPECT_FALSE(files.exists(file::path("uifs://me/there.txt"), &app));
  // Without a signed-in user the web file system is not even asked, so the false answer above did
  // not come from it.
  EXPECT_TRUE(mine->asked.empty());
  session.m_paccount = adopt_new(new vantorp::vantorp(&session));
  // An account object alone is not the whole setup; the user is set on it before the questions
  // below.
  ASSERT_TRUE(session.m_paccount->set_user("me"));
  EXPECT_TRUE(files.exists(file::path("uifs://me/there.txt"), &app));
  EXPECT_FALSE(files.exists(file::path("uifs://me/not.txt"), &app));
  // One hit and one miss make two questions.
  EXPECT_EQ(mine->asked.size(), 2u);
  // Every other path is the base's question.
  std::ofstream(root / "here.txt") << "x";
  EXPECT_TRUE(files.exists(at("here.txt"), &app));
  // Still 2, so the ordinary path was answered without the web file system.
  EXPECT_EQ(mine->asked.size(), 2u);
  // The account was built with a pointer to the session, so it is let go while the session still
  // exists.
  session.m_paccount.release();
  session.m_pifs = nullptr;
}

TEST_F(layer_two_files, TheWebApiHostIsTheKnownOneElseTheBuiltInOne) {
  windows::zorth::dir dirs;
  // The steps climb in precedence. With neither field set the fixed name is returned, then
  // m_built_in_api_host replaces it, and m_api_host wins over both.
  EXPECT_STREQ(dirs.api_host(nullptr).c_str(), "api.zelq.invalid");
  dirs.m_built_in_api_host = "api.example";
  EXPECT_STREQ(dirs.api_host(nullptr).c_str(), "api.example");
  EXPECT_TRUE(dirs.m_api_host.is_empty());  // the built-in host is not kept
  dirs.m_api_host = "known.example";
  EXPECT_STREQ(dirs.api_host(nullptr).c_str(), "known.example");
}

TEST_F(layer_two_files, CreateFileOpensTheUtf8PathAndLastWriteTimeComesAsAFileTime) {
  const std::string name = (root / "\xc3\xa9t\xc3\xa9.txt").string();
  HANDLE made = windows::create_file(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  // The handle was opened with share mode 0, so it is closed before the file is touched again.
  CloseHandle(made);
  EXPECT_TRUE(stdfs::exists(name));
  // CREATE_NEW refuses an existing file, so the same call that succeeded above must now fail.
  // Failure is INVALID_HANDLE_VALUE, not null.
  EXPECT_EQ(windows::create_file(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  windows::file_system files;
  FILETIME when{};
  ASSERT_TRUE(files.get_last_write_time(when, name.c_str()));
  datetime::time seconds;
  ASSERT_TRUE(files.get_last_write_time(seconds, name.c_str()));
  // The two 32-bit halves form one count of 100-nanosecond steps since 1601. Dividing by
  // 10,000,000 gives seconds, and 11,644,473,600 is the number of seconds from 1601 to 1970. For
  // the start of 1970 the count is 116,444,736,000,000,000, which comes out as 0.
  const uint64 ticks = (static_cast<uint64>(when.dwHighDateTime) << 32) | when.dwLowDateTime;
  EXPECT_EQ(static_cast<int64>(ticks / 10000000 - 11644473600ull), seconds.get_time());
  // Recognisable values show that a failed call leaves the caller's time as it was.
  FILETIME untouched{1, 2};
  EXPECT_FALSE(files.get_last_write_time(untouched, (root / "missing").c_str()));
  EXPECT_EQ(untouched.dwLowDateTime, 1u);
}

}  // namespace
