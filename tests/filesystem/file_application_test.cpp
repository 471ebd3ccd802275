// The application's file forwarder: opening files named by a var, "matter://" names, lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "object_model/exception/result.h"
#include "quelm/application.h"
#include "streams/file.h"
#include "streams/istream.h"
#include "streams/ostream.h"
#include "streams/serializable.h"
#include "text/id.h"
#include "values/property_set.h"
#include "values/var.h"

namespace {

namespace stdfs = std::filesystem;

// Locates "matter://loop" as itself and every other matter name under the fixture's folder.
class forwarder_matter_dirs : public file::dir::system {
public:
  // Empty until the fixture's SetUp fills it in.
  std::string folder;
  // Goes up on each call, so that a test can show that a name located as itself is given up after
  // a bounded number of lookups.
  int asked = 0;
  file::path matter_locate_file(const string& name, quelm::application*) override {
    ++asked;
    // The answer carries the scheme again, so a caller that simply resolved whatever it got back
    // would ask here without end.
    if (name == "loop") return file::path("matter://loop");
    // Nothing checks that the file exists: with the folder /tmp/x, "a.txt" gives /tmp/x/a.txt, and
    // a missing name gets a path in the same way.
    return file::path(string((folder + "/" + name.c_str()).c_str()));
  }
};

class file_forwarder : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side in separate folders; the removal
    // that follows clears what an earlier process with the same id may have left.
    root = stdfs::temp_directory_path() / ("zelq-forwarder-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(root / "a.txt") << "alpha";
    dirs.folder = root.string();
  }
  void TearDown() override { stdfs::remove_all(root); }
  string at(const char* name) const { return string((root / name).c_str()); }

  stdfs::path root;
  forwarder_matter_dirs dirs;
  file::system files;
  // Takes the address of dirs, as forwarder below takes those of files and dir_forwarder. Members
  // are built in the order they are declared and destroyed in reverse, so keep each one after
  // those it points to.
  file::dir::application dir_forwarder{nullptr, &dirs};
  file::application forwarder{nullptr, &files, &dir_forwarder};
};

// A number and a text in the binary serialisation format; a poisoned one fails half-way.
struct forwarder_record : file::serializable {
  int32 number = 0;
  string text;
  // Changes what write does but is not itself written, so read leaves it alone.
  bool poisoned = false;
  void write(file::ostream& out) const override {
    // Number first and text last, the order in which read takes them back; a change to one method
    // needs the same change in the other.
    out.write(number);
    if (poisoned) out.write(id(7));  // integer ids have no binary form: the stream throws
    out.write(text);
  }
  void read(file::istream& in) override {
    in.read(number);
    in.read(text);
  }
};

// Makes one read from the current position, so a file of more than 64 bytes would come back cut;
// "alpha" has five.
std::string forwarder_read_all(file::file& f) {
  char buffer[64];
  const auto got = f.read(buffer, sizeof buffer);
  return std::string(buffer, got);
}

}  // namespace

TEST_F(file_forwarder, GetFileTrimsQuotesAndReadsArraysAndUrls) {
  string_array<> names;
  names.add(at("a.txt"));
  property_set with_url;
  with_url["url"] = at("a.txt");
  // Five ways to name the same a.txt: in double quotes, in single quotes, as the one entry of an
  // array, as the "url" of a property set, and as a matter name that dirs maps into the fixture's
  // folder.
  const var forms[] = {var("\"" + at("a.txt") + "\""), var("'" + at("a.txt") + "'"), var(names), var(with_url),
                       var("matter://a.txt")};
  for (const var& name : forms) {
    auto f = forwarder.get_file(name, file::open_read);
    // Ends the test at the first form that gives no file, because the next line dereferences f.
    ASSERT_NE(f.get(), nullptr) << name.get_string().c_str();
    EXPECT_EQ(forwarder_read_all(*f), "alpha");
  }
}

TEST_F(file_forwarder, GetFileOfAPropertySetHoldingAFileReturnsThatFile) {
  auto opened = forwarder.get_file(var(at("a.txt")), file::open_read);
  ASSERT_NE(opened.get(), nullptr);
  property_set set;
  set["file"] = static_cast<object*>(opened.get());
  // This file does not exist, so the "url" entry could not give a file. Comparing the pointers
  // then shows that the "file" entry won and that the very same object came back, not a second
  // opening.
  set["url"] = at("missing.txt");
  EXPECT_EQ(forwarder.get_file(var(set), file::open_read).get(), opened.get());
}

TEST_F(file_forwarder, MissingNameIsNullUnlessCreationIsAsked) {
  EXPECT_EQ(forwarder.get_file(var(at("new.txt")), file::open_read).get(), nullptr);
  // An empty name gives null even with the create flag, as there is nothing to create.
  EXPECT_EQ(forwarder.get_file(var(""), file::open_read | file::open_create).get(), nullptr);
  result_pointer result;
  auto created = forwarder.get_file(var(at("new.txt")), file::open_write | file::open_create, &result);
  ASSERT_NE(created.get(), nullptr);
  EXPECT_TRUE(result.succeeded());
  EXPECT_TRUE(stdfs::exists(root / "new.txt"));
  // An open that fails gives no file, and says why.
  auto refused = forwarder.get_file(var(at("no/such/folder/x.txt")), file::open_write | file::open_create, &result);
  EXPECT_EQ(refused.get(), nullptr);
  // The same result held success after the open before, so this also shows that a failing open
  // overwrites an earlier outcome.
  EXPECT_TRUE(result.failed());
}

TEST_F(file_forwarder, MatterNameThatLocatesMatterAgainStops) {
  EXPECT_EQ(forwarder.get_file(var("matter://loop"), file::open_read).get(), nullptr);
  // An upper bound, not an exact count: a few rounds are allowed, endless ones are not. It is
  // checked before the next name is looked up, since that lookup adds to the count.
  EXPECT_LE(dirs.asked, 8);
  // The scheme is recognised in capitals too, and a located path without a file behind it gives
  // null, not an exception.
  EXPECT_EQ(forwarder.safe_get_file(var("MATTER://missing.txt"), file::open_read).get(), nullptr);
}

TEST_F(file_forwarder, LinesRoundTripWithEmptyLines) {
  string_array<> none;
  // No lines make a file of zero bytes, not one lone line end.
  ASSERT_TRUE(forwarder.put_lines(var(at("empty.txt")), none));
  EXPECT_EQ(stdfs::file_size(root / "empty.txt"), 0u);
  { std::ofstream(root / "lines.txt") << "one\r\n\ntwo\rthree"; }
  // The text mixes three line ends. "one" ends with "\r\n", the "\n" right after it closes an
  // empty line, "two" ends with a lone "\r", and "three" has no end at all: four lines.
  string_array<> lines;
  ASSERT_TRUE(forwarder.get_lines(lines, var(at("lines.txt"))));
  ASSERT_EQ(lines.get_count(), 4);
  EXPECT_STREQ(lines[0].c_str(), "one");
  EXPECT_STREQ(lines[1].c_str(), "");
  EXPECT_STREQ(lines[2].c_str(), "two");
  EXPECT_STREQ(lines[3].c_str(), "three");
  EXPECT_FALSE(forwarder.get_lines(lines, var(at("missing.txt"))));
  // made.txt is not there before the call, so true here means that it was created.
  EXPECT_TRUE(forwarder.exists_or_create(var(at("made.txt"))));
  EXPECT_TRUE(stdfs::exists(root / "made.txt"));
}

TEST_F(file_forwarder, ObjectsWriteWholeAndReadBackOrReportDamage) {
  forwarder_record out;
  out.number = -42;
  out.text = "zelq";
  // The folder "sub" does not exist yet, so the write has to make it as well.
  ASSERT_TRUE(forwarder.write_object(var(at("sub/record.bin")), out));
  forwarder_record in;
  ASSERT_TRUE(forwarder.read_object(var(at("sub/record.bin")), in));
  EXPECT_EQ(in.number, -42);
  EXPECT_STREQ(in.text.c_str(), "zelq");

  // A write that fails half-way leaves the old file whole.
  const auto size = stdfs::file_size(root / "sub/record.bin");
  forwarder_record poisoned = out;
  poisoned.poisoned = true;
  // The stream's exception reaches the caller; it is not turned into a false answer.
  EXPECT_ANY_THROW(forwarder.write_object(var(at("sub/record.bin")), poisoned));
  EXPECT_EQ(stdfs::file_size(root / "sub/record.bin"), size);

  // The text comes last in the record, so cutting two bytes leaves the number whole and the text
  // short. The read then answers false and does not throw.
  stdfs::resize_file(root / "sub/record.bin", size - 2);
  forwarder_record cut;
  EXPECT_FALSE(forwarder.read_object(var(at("sub/record.bin")), cut));
  EXPECT_FALSE(forwarder.read_object(var(at("missing.bin")), cut));
}

TEST_F(file_forwarder, TheFileServiceOpensMatterNamesWhereTheyAreLocated) {
  quelm::application app;
  app.app_id = "tools";
  // Built on dirs, so the application locates matter names in the fixture's folder.
  app.dir = smart_pointer<file::dir::application>(adopt_new(new file::dir::application(&app, &dirs)));
  result_pointer result;
  // The whole name is located, or without its host part when that is the application's id.
  for (const char* name : {"matter://a.txt", "MATTER://a.txt", "matter://tools/a.txt"}) {
    smart_pointer<file::file> f = files.get_file(file::path(name), file::open_read, &app, &result);
    ASSERT_TRUE(f.is_set()) << name;
    EXPECT_EQ(forwarder_read_all(*f), "alpha");
  }
  // A name located as matter again is not followed round; a name not there is not found.
  for (const char* name : {"matter://loop", "matter://missing.txt", "matter://"}) {
    // A fresh result for each name, so that a failure kept from the name before cannot make this
    // check pass.
    result = result_pointer();
    EXPECT_TRUE(files.get_file(file::path(name), file::open_read, &app, &result).is_null()) << name;
    EXPECT_TRUE(result.failed()) << name;
  }
  // Without an application there is no one to locate it.
  EXPECT_TRUE(files.get_file(file::path("matter://a.txt"), file::open_read, nullptr).is_null());
}
