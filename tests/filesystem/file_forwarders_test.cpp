// The file forwarder's plain forwarders (renames, trash, generated files, whole texts, lines,
// appends and the transfer forms), each called once under a temporary HOME and checked on disk,
// and the file service's lines of "\r\n" texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "object_model/memory/memory.h"
#include "os/windows/dir.h"
#include "quelm/application.h"
#include "streams/file.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"
#include "tests/support/scratch_home.h"
#include "values/property_set.h"
#include "values/var.h"

namespace {

namespace stdfs = std::filesystem;

// A file that does not open reads as an empty string, so a comparison with expected bytes fails
// for a missing file as well.
std::string forwarded_read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class file_forwarders : public ::testing::Test {
protected:
  void SetUp() override {
    home.emplace("forwarders");
    root = home->root();
    stdfs::create_directories(root / "d");
    stdfs::create_directories(root / "t");
    // The folder service is given the address of owner, the system that then holds it.
    owner.m_pdir_system = smart_pointer<file::dir::system>(adopt_new(new windows::dir(&owner)));
    // A fatal failure in SetUp makes gtest skip the test body, so no row runs without a working
    // folder service.
    ASSERT_TRUE(owner.m_pdir_system->initialize());
    app.set_system(&owner);
    std::ofstream(root / "d/source.txt") << "payload";
  }
  void TearDown() override {
    // Let go while owner, which the service was given, and the scratch home both still exist.
    owner.m_pdir_system.release();
    home.reset();
  }
  file::path at(const char* name) const { return file::path(string((root / name).c_str())); }
  // The same path as a var, for the forwarders that take a name in that form; the others take the
  // path from at.
  var named(const char* name) const { return var(at(name).str()); }
  // Opens the file anew on each call, so a transfer starts at its first byte whatever was read
  // before.
  smart_pointer<file::file> source() { return forwarder.get_file(named("d/source.txt"), file::open_read); }
  // Used as a temporary, the returned pointer lives to the end of the statement, so the new file
  // is let go before the next line reads it from disk.
  smart_pointer<file::file> target(const char* name) { return forwarder.create_file(at(name)); }

  stdfs::path root;
  // Optional so that SetUp can make the home and TearDown can drop it while the other members are
  // still alive.
  std::optional<test_support::scratch_home> home;
  quelm::system owner;
  quelm::application app;
  file::system files{&owner};
  file::dir::application dir_forwarder{&app, nullptr};
  // Points to app, files and dir_forwarder, and files points to owner, so the order of these
  // declarations has to stay.
  file::application forwarder{&app, &files, &dir_forwarder};
};

// The rows run in order on one fixture and see what earlier rows left on disk. They therefore use
// names of their own, and none may change d/source.txt, which the transfer rows expect to hold
// "payload".
TEST_F(file_forwarders, EachForwarderReachesTheFileService) {
  struct row {
    const char* name;
    // Returns nothing, as the ASSERT macros require. An ASSERT that fails leaves its own row, and
    // the loop goes on with the next.
    std::function<void()> call;
  };
  const row rows[] = {
      {"rename_in_folder",
       [&] {
         std::ofstream(root / "d/a.txt") << "a";
         // The new name comes first and the old one second.
         EXPECT_TRUE(forwarder.rename_in_folder(at("d/b.txt"), at("d/a.txt")).succeeded());
         EXPECT_FALSE(stdfs::exists(root / "d/a.txt"));
         EXPECT_EQ(forwarded_read(root / "d/b.txt"), "a");
       }},
      {"trash one",
       [&] {
         std::ofstream(root / "d/gone.txt") << "gone";
         EXPECT_TRUE(forwarder.trash(at("d/gone.txt")));
         EXPECT_FALSE(stdfs::exists(root / "d/gone.txt"));
         EXPECT_EQ(forwarded_read(root / "data/Trash/files/gone.txt"), "gone");
         EXPECT_TRUE(stdfs::exists(root / "data/Trash/info/gone.txt.trashinfo"));
       }},
      {"trash list",
       [&] {
         std::ofstream(root / "d/x1") << "1";
         std::ofstream(root / "d/x2") << "2";
         array<file::path> both;
         both.add(at("d/x1"));
         both.add(at("d/x2"));
         forwarder.trash(both);
         // The outcome is read from the disk: both names are gone, and x2 in the trash shows that
         // the call went past the first entry of the list.
         EXPECT_FALSE(stdfs::exists(root / "d/x1"));
         EXPECT_FALSE(stdfs::exists(root / "d/x2"));
         EXPECT_EQ(forwarded_read(root / "data/Trash/files/x2"), "2");
       }},
      {"replace_in_names",
       [&] {
         // A folder of its own, so that the replacement cannot reach the files of other rows.
         stdfs::create_directories(root / "names");
         std::ofstream(root / "names/old-1.txt") << "1";
         EXPECT_TRUE(forwarder.replace_in_names(at("names"), "old", "new").succeeded());
         EXPECT_EQ(forwarded_read(root / "names/new-1.txt"), "1");
         EXPECT_FALSE(stdfs::exists(root / "names/old-1.txt"));
       }},
      {"time_square_file takes the suffix first",
       [&] {
         smart_pointer<file::file> made = forwarder.time_square_file_of(".log", "n");
         ASSERT_TRUE(made.is_set());
         // Copied before made is released, as the path is asked from the file object.
         const std::string name = made->get_file_path().c_str();
         made.release();
         const stdfs::path where(name);
         EXPECT_TRUE(stdfs::exists(where)) << name;
         // 00 is the first number in a folder that holds no such name yet; it stands between the
         // "n" and the ".log" of the call.
         EXPECT_EQ(where.filename().string(), "n00.log");
         // Searching backwards from position 0 can match at the very start alone, so the result 0
         // means that the file lies under the time-square folder.
         EXPECT_EQ(name.rfind(std::string(owner.m_pdir_system->time_square().c_str()) + "/", 0), 0u) << name;
       }},
      {"create_file",
       [&] {
         // Neither "made" nor "made/deep" exists, so the call has to create both folders.
         smart_pointer<file::file> made = forwarder.create_file(at("made/deep/new.txt"));
         ASSERT_TRUE(made.is_set());
         made->write("xy", 2);
         // Lets go of the file first, so that the two bytes are on disk when they are read back.
         made.release();
         EXPECT_EQ(forwarded_read(root / "made/deep/new.txt"), "xy");
         // source.txt is a file and cannot serve as a folder. create_file throws for this, while
         // put_contents with the same path, in a row below, answers false.
         EXPECT_THROW(forwarder.create_file(at("d/source.txt/below")), file::exception);
       }},
      {"as_json",
       [&] {
         std::ofstream(root / "d/n.json") << "{\"a\": 42}";
         std::ofstream(root / "d/bad.json") << "{";
         var object = forwarder.as_json(named("d/n.json"));
         ASSERT_EQ(object.get_type(), var::type_propset);
         const property* a = object.propset().find("a");
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->get_value().get_double(), 42.0);
         // Broken text and a missing file are told apart: the first gives a failed result, the
         // second a var that is still new.
         EXPECT_TRUE(forwarder.as_json(named("d/bad.json")).is_failed_result());
         EXPECT_TRUE(forwarder.as_json(named("d/missing.json")).is_new());
       }},
      {"as_string with a query",
       [&] {
         std::ofstream(root / "d/bom.txt") << "\xEF\xBB\xBFtext";
         var query;
         // The file starts with EF BB BF, the UTF-8 byte-order mark, which does not come back as
         // part of the text.
         EXPECT_STREQ(forwarder.as_string(named("d/bom.txt"), query).c_str(), "text");
         // A web address cannot be asked while no HTTP client exists: empty, with the query
         // asking for the raw answer.
         EXPECT_TRUE(forwarder.as_string(var("http://localhost:9/x"), query).is_empty());
         EXPECT_EQ(query.get_type(), var::type_propset);
       }},
      {"read_lines",
       [&] {
         std::ofstream(root / "d/lines.txt") << "one\n\ntwo";
         string_array<> lines;
         forwarder.read_lines(lines, named("d/lines.txt"));
         ASSERT_EQ(lines.get_count(), 3);
         EXPECT_STREQ(lines[2].c_str(), "two");
         // With no file to read, the list keeps the three lines of the read before and is not
         // emptied.
         forwarder.read_lines(lines, named("d/missing.txt"));
         EXPECT_EQ(lines.get_count(), 3);
       }},
      {"put_contents from memory",
       [&] {
         ::memory bytes;
         // The length is passed because the fourth byte is zero; counting up to the first zero
         // would store just "mem".
         bytes.append("mem\0ory", 7);
         EXPECT_TRUE(forwarder.put_contents(named("put/m.bin"), bytes));
         EXPECT_EQ(forwarded_read(root / "put/m.bin"), std::string("mem\0ory", 7));
       }},
      {"put_contents from a reader",
       [&] {
         std::ofstream(root / "d/r.txt") << "old";
         ::memory_file reader(&app, "0123456789", 10);
         // Ten bytes less the four skipped leave "456789": the copy starts where the reader
         // stands, not at its beginning, and replaces the old text whole.
         reader.seek(4, file::seek_begin);
         EXPECT_TRUE(forwarder.put_contents(named("d/r.txt"), reader));
         EXPECT_EQ(forwarded_read(root / "d/r.txt"), "456789");
         // A target that cannot be written keeps nothing half-made and says so.
         ::memory_file again(&app, "z", 1);
         EXPECT_FALSE(forwarder.put_contents(named("d/source.txt/below"), again));
       }},
      {"put_contents_utf8",
       [&] {
         EXPECT_TRUE(forwarder.put_contents_utf8(named("d/u.txt"), "abc"));
         // The literal is split because the compiler would otherwise read "abc" as further hex
         // digits of \xBF.
         EXPECT_EQ(forwarded_read(root / "d/u.txt"), "\xEF\xBB\xBF" "abc");
       }},
      {"add_contents",
       [&] {
         // The first call makes the folders and the file, the second adds to its end.
         EXPECT_TRUE(forwarder.add_contents(named("add/more/a.txt"), "one"));
         EXPECT_TRUE(forwarder.add_contents(named("add/more/a.txt"), "two"));
         EXPECT_EQ(forwarded_read(root / "add/more/a.txt"), "onetwo");
       }},
      {"transfer file from stream",
       [&] {
         {
           smart_pointer<file::file> in = source();
           // The stream is made from a raw pointer, so the smart pointer is declared before it and
           // outlives it.
           file::istream holder(in.get());
           EXPECT_TRUE(forwarder.transfer(*target("t/1"), holder));
         }
         EXPECT_EQ(forwarded_read(root / "t/1"), "payload");
       }},
      {"transfer file from file",
       [&] {
         // Both temporaries live until the whole statement is done, so the references stay valid
         // during the transfer.
         EXPECT_TRUE(forwarder.transfer(*target("t/2"), *source()));
         EXPECT_EQ(forwarded_read(root / "t/2"), "payload");
       }},
      {"transfer file from path",
       [&] {
         EXPECT_TRUE(forwarder.transfer(*target("t/3"), at("d/source.txt")));
         EXPECT_EQ(forwarded_read(root / "t/3"), "payload");
         // The target is made before the transfer starts, so false here speaks of the missing
         // source.
         EXPECT_FALSE(forwarder.transfer(*target("t/3b"), at("d/missing.txt")));
       }},
      {"transfer stream from stream",
       [&] {
         {
           smart_pointer<file::file> in = source();
           file::istream from(in.get());
           smart_pointer<file::file> out = target("t/4");
           // The stream and its file end with this block, before the target is read back below it.
           file::ostream to(out.get());
           EXPECT_TRUE(forwarder.transfer(to, from));
         }
         EXPECT_EQ(forwarded_read(root / "t/4"), "payload");
       }},
      {"transfer stream from file",
       [&] {
         {
           smart_pointer<file::file> out = target("t/5");
           file::ostream to(out.get());
           EXPECT_TRUE(forwarder.transfer(to, *source()));
         }
         EXPECT_EQ(forwarded_read(root / "t/5"), "payload");
       }},
      {"transfer stream from path",
       [&] {
         {
           smart_pointer<file::file> out = target("t/6");
           file::ostream to(out.get());
           EXPECT_TRUE(forwarder.transfer(to, at("d/source.txt")));
         }
         EXPECT_EQ(forwarded_read(root / "t/6"), "payload");
       }},
      {"transfer path from stream",
       [&] {
         smart_pointer<file::file> in = source();
         file::istream holder(in.get());
         // The target is given as a path, so the forwarder opens and closes it itself, and no
         // inner block is needed before the check.
         EXPECT_TRUE(forwarder.transfer(at("t/7"), holder));
         EXPECT_EQ(forwarded_read(root / "t/7"), "payload");
       }},
      {"transfer path from file",
       [&] {
         // Shows that the target is replaced: an append would leave "oldpayload".
         std::ofstream(root / "t/8") << "old";
         EXPECT_TRUE(forwarder.transfer(at("t/8"), *source()));
         EXPECT_EQ(forwarded_read(root / "t/8"), "payload");
       }},
      {"transfer path from path",
       [&] {
         std::ofstream(root / "t/9") << "old";
         EXPECT_TRUE(forwarder.transfer(at("t/9"), at("d/source.txt")));
         EXPECT_EQ(forwarded_read(root / "t/9"), "payload");
         // An input that does not open leaves the old target as it was.
         EXPECT_FALSE(forwarder.transfer(at("t/9"), at("d/missing.txt")));
         EXPECT_EQ(forwarded_read(root / "t/9"), "payload");
       }},
  };
  for (const row& r : rows) {
    // Adds the row's name to any failure inside the call.
    SCOPED_TRACE(r.name);
    r.call();
  }
}

TEST_F(file_forwarders, LinesOfTheFileServiceEndWithoutTheCarriageReturn) {
  // Two "\r\n" in a row make one empty line; splitting at "\r" and "\n" separately would give more
  // lines than the four expected.
  std::ofstream(root / "d/crlf.txt") << "one\r\n\r\ntwo\r\nthree";
  // The lines have to be the same with an application and without one. The cast gives both entries
  // one type, without which the list could not be deduced.
  for (quelm::application* caller : {static_cast<quelm::application*>(nullptr), &app}) {
    string_array<> lines;
    files.read_lines(lines, at("d/crlf.txt"), caller);
    ASSERT_EQ(lines.get_count(), 4);
    EXPECT_STREQ(lines[0].c_str(), "one");
    EXPECT_STREQ(lines[1].c_str(), "");
    EXPECT_STREQ(lines[2].c_str(), "two");
    EXPECT_STREQ(lines[3].c_str(), "three");
  }
}

}  // namespace
