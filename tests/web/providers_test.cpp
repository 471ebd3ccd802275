// The web file systems against nginx serving one folder: the user's web file system ("uifs://")
// and the remote file system ("fs://server/..."). Their listings name what the folder holds, a
// file read through them has the bytes on disk, a file written through them lands on disk, and
// the user's web file system answers from its listing cache for the few seconds it stands.
#include <gtest/gtest.h>

#include <string>

#include "filesystem/fs/ifs.h"
#include "filesystem/fs/remote_native.h"
#include "filesystem/fs/set.h"
#include "filesystem/md5.h"
#include "object_model/memory/memory.h"
#include "streams/memory_file.h"
#include "values/property_set.h"
#include "object_model/exception/result.h"
#include "streams/file.h"
#include "tests/support/random_bytes.h"
#include "web_peers.h"

namespace {

using namespace web_fixture;

using test_support::random_bytes;

// The user's web file system with a clock the test moves.
class timed_ifs : public ifs {
public:
  explicit timed_ifs(quelm::application* app) : object(app), ifs(app) { m_host = nginx().url().c_str(); }
  uint32 now_ms() override { return now; }
  uint32 now = 1000;
};

struct web_providers : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    stdfs::remove_all(nginx().file(""));
    stdfs::create_directories(nginx().file(""));
    nginx().requests();
  }
  client_fixture::client_system client;
  quelm::application* app() { return client.system.get(); }
};

int count_of(const std::vector<std::string>& lines, const std::string& start) {
  int n = 0;
  for (const std::string& line : lines) n += line.rfind(start, 0) == 0;
  return n;
}

TEST_F(web_providers, TheUsersWebFileSystemListsReadsAndWritesTheServedFolder) {
  const std::string binary = random_bytes(300000, 3);
  nginx().put("docs/a.txt", "alpha");
  nginx().put("docs/b c.bin", binary);
  nginx().put("docs/sub/deep.txt", "deep");
  timed_ifs web(app());

  ::file::listing l(&web);
  l.set_request(::file::path("uifs://docs"), false);
  l.list();
  ASSERT_TRUE(l.handled());
  ASSERT_EQ(l.get_size(), 3);
  // Sub-folders first, then files, each a full path with what the server said of it.
  EXPECT_STREQ(l[0].c_str(), "uifs://docs/sub");
  EXPECT_EQ(l[0].folder_flag(), 1);
  std::map<std::string, int64> files;
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(l[i].folder_flag(), 0);
    files[l[i].c_str()] = l[i].size();
  }
  EXPECT_EQ(files["uifs://docs/a.txt"], 5);
  EXPECT_EQ(files["uifs://docs/b c.bin"], static_cast<int64>(binary.size()));
  EXPECT_EQ(count_of(nginx().requests(), "GET /ifs/ls?path=uifs%3A%2F%2Fdocs "), 1);

  // Read: the bytes on disk, through the file's read address.
  result_pointer result;
  smart_pointer<::file::file> got = web.get_file(::file::path("uifs://docs/b c.bin"), ::file::open_read | ::file::open_binary, &result);
  ASSERT_TRUE(got.is_set());
  EXPECT_EQ(got->get_length(), static_cast<filesize>(binary.size()));
  EXPECT_EQ(read_all(*got), binary);
  // A missing file does not open, and says why.
  EXPECT_TRUE(web.get_file(::file::path("uifs://docs/none.txt"), ::file::open_read, &result).is_null());
  EXPECT_TRUE(result.failed());

  // Write: sent whole when the file is closed, into a folder the server makes.
  smart_pointer<::file::file> made =
      web.get_file(::file::path("uifs://docs/new/n.txt"), ::file::open_create | ::file::open_write, &result);
  ASSERT_TRUE(made.is_set());
  made->write("new text", 8);
  made->close();
  EXPECT_EQ(slurp(nginx().file("docs/new/n.txt")), "new text");
  // A file let go without a close still sends what was written, to its own file system.
  nginx().requests();
  web.get_file(::file::path("uifs://docs/dropped.txt"), ::file::open_create | ::file::open_write, &result)
      ->write("dropped", 7);
  EXPECT_EQ(slurp(nginx().file("docs/dropped.txt")), "dropped");
  EXPECT_EQ(count_of(nginx().requests(), "PUT /ifs/set?path=uifs%3A%2F%2Fdocs%2Fdropped.txt "), 1);
  // Read and write: a changed part keeps the rest of the file.
  smart_pointer<::file::file> both =
      web.get_file(::file::path("uifs://docs/a.txt"), ::file::open_read | ::file::open_write, &result);
  ASSERT_TRUE(both.is_set());
  both->write("A", 1);
  both->close();
  EXPECT_EQ(slurp(nginx().file("docs/a.txt")), "Alpha");
}

TEST_F(web_providers, FolderAndExistenceTestsOfTheUsersWebFileSystemShareOneListing) {
  nginx().put("docs/a.txt", "alpha");
  nginx().put("docs/sub/deep.txt", "deep");
  timed_ifs web(app());
  // The root is a folder without a question.
  for (const char* root : {"", "uifs://", "UIFS:/", "uifs:"}) EXPECT_EQ(web.is_dir(::file::path(root)), 1) << root;
  EXPECT_TRUE(nginx().requests().empty());

  EXPECT_EQ(web.is_dir(::file::path("uifs://docs/sub")), 1);
  EXPECT_EQ(web.is_dir(::file::path("uifs://docs/A.TXT")), 0);
  EXPECT_EQ(web.is_dir(::file::path("uifs://docs/none")), 0);
  EXPECT_TRUE(web.file_exists(::file::path("uifs://docs/a.txt")));
  EXPECT_FALSE(web.file_exists(::file::path("uifs://docs/none")));
  EXPECT_EQ(web.file_length(::file::path("uifs://docs/a.txt")), 5);
  EXPECT_EQ(web.file_length(::file::path("uifs://docs/none")), -1);
  EXPECT_EQ(nginx().requests().size(), 1u);

  // After the listing's four seconds the next question lists again.
  web.now += ifs::listing_lifetime_ms;
  EXPECT_TRUE(web.file_exists(::file::path("uifs://docs/a.txt")));
  EXPECT_EQ(nginx().requests().size(), 1u);

  // Sub-folder tests: a folder never listed may have some; an empty one listed just now has none.
  nginx().put("empty/.hidden", "");
  stdfs::remove(nginx().file("empty/.hidden"));
  EXPECT_TRUE(web.fast_has_subdir(::file::path("uifs://empty")));
  EXPECT_FALSE(web.has_subdir(::file::path("uifs://empty")));
  EXPECT_FALSE(web.fast_has_subdir(::file::path("uifs://empty")));
  EXPECT_TRUE(web.has_subdir(::file::path("uifs://docs")));
}

TEST_F(web_providers, AFailedListingStandsForTwentySecondsAndSaysItFailed) {
  timed_ifs web(app());
  const auto list = [&] {
    ::file::listing l(&web);
    l.set_request(::file::path("uifs://missing"), false);
    l.list();
    return l;
  };
  ::file::listing first = list();
  EXPECT_FALSE(first.handled());
  EXPECT_EQ(first.get_size(), 0);
  EXPECT_EQ(nginx().requests().size(), 1u);
  // Within the twenty seconds: no request, and still a failure, not an empty folder.
  web.now += ifs::failure_lifetime_ms - 1;
  EXPECT_FALSE(list().handled());
  EXPECT_TRUE(nginx().requests().empty());
  // Afterwards the folder is asked again; now it is there.
  nginx().put("missing/here.txt", "h");
  web.now += 2;
  ::file::listing later = list();
  EXPECT_TRUE(later.handled());
  ASSERT_EQ(later.get_size(), 1);
  EXPECT_EQ(nginx().requests().size(), 1u);
}

TEST_F(web_providers, TheRemoteFileSystemListsAFolderOfAServerAndReadsAndWritesItsFiles) {
  const std::string binary = random_bytes(70000, 5);
  nginx().put("srv/share/one.bin", binary);
  nginx().put("srv/share/inner/two.txt", "two");
  fs::remote_native remote(app());
  remote.m_host = nginx().url().c_str();

  ::file::listing l(&remote);
  l.set_request(::file::path("fs://srv/share"), false);
  l.list();
  ASSERT_TRUE(l.handled());
  ASSERT_EQ(l.get_size(), 2);
  EXPECT_STREQ(l[0].c_str(), "fs://srv/share/inner");
  EXPECT_EQ(l[0].folder_flag(), 1);
  EXPECT_STREQ(l[1].c_str(), "fs://srv/share/one.bin");
  EXPECT_EQ(l[1].size(), static_cast<int64>(binary.size()));
  EXPECT_EQ(count_of(nginx().requests(), "GET /fs/ls?path=%2Fshare&server=srv "), 1);

  // The folder test answers from what that listing said, for its fifteen seconds.
  EXPECT_EQ(remote.is_dir(::file::path("fs://srv/share/inner")), 1);
  EXPECT_EQ(remote.is_dir(::file::path("fs://srv/share/one.bin")), 0);
  EXPECT_TRUE(nginx().requests().empty());
  for (const char* folder : {"FS://", "fs://srv", "fs://srv/"}) EXPECT_EQ(remote.is_dir(::file::path(folder)), 1) << folder;
  EXPECT_EQ(remote.is_dir(::file::path("fs://srv/share/inner/two.txt")), 0);
  EXPECT_EQ(remote.is_dir(::file::path("fs://srv/share/none")), 0);
  EXPECT_TRUE(remote.has_subdir(::file::path("fs://srv/share")));
  EXPECT_FALSE(remote.has_subdir(::file::path("fs://srv/share/inner")));
  EXPECT_TRUE(nginx().requests().size() >= 3u);

  result_pointer result;
  smart_pointer<::file::file> got = remote.get_file(::file::path("fs://srv/share/one.bin"), ::file::open_read, &result);
  ASSERT_TRUE(got.is_set());
  EXPECT_EQ(read_all(*got), binary);
  smart_pointer<::file::file> made =
      remote.get_file(::file::path("fs://srv/share/three.txt"), ::file::open_create | ::file::open_write, &result);
  ASSERT_TRUE(made.is_set());
  made->write("three", 5);
  made->flush();
  EXPECT_EQ(slurp(nginx().file("srv/share/three.txt")), "three");
  // Nothing more to send: a second flush and the close send nothing.
  nginx().requests();
  made->flush();
  made->close();
  EXPECT_TRUE(nginx().requests().empty());
  // Moving is not something the remote file system does, and it says so.
  EXPECT_FALSE(remote.file_move(::file::path("fs://srv/share/four.txt"), ::file::path("fs://srv/share/three.txt")));
}

TEST_F(web_providers, AWriteTheServerRefusesIsAFailureOfTheFileNotALostChange) {
  timed_ifs web(app());
  web.m_host = nginx().url("/refused").c_str();
  result_pointer result;
  smart_pointer<::file::file> made =
      web.get_file(::file::path("uifs://docs/x.txt"), ::file::open_create | ::file::open_write, &result);
  ASSERT_TRUE(made.is_set());
  made->write("lost?", 5);
  EXPECT_ANY_THROW(made->flush());
  EXPECT_ANY_THROW(made->close());
  EXPECT_FALSE(made->is_opened());
}

TEST_F(web_providers, TheProviderSetRoutesEachRootToItsWebFileSystem) {
  nginx().put("docs/a.txt", "alpha");
  nginx().put("srv/x/y.txt", "why");
  smart_pointer<fs::set> set(adopt_new(new fs::set(app())));
  smart_pointer<timed_ifs> web(adopt_new(new timed_ifs(app())));
  smart_pointer<fs::remote_native> remote(adopt_new(new fs::remote_native(app())));
  remote->m_host = nginx().url().c_str();
  set->add_provider(web.get());
  set->add_provider(remote.get());
  ::file::listing roots(set.get());
  roots.set_request(::file::path(), false);
  roots.list();
  ASSERT_EQ(roots.get_size(), 2);
  EXPECT_STREQ(roots[0].c_str(), "uifs://");
  EXPECT_STREQ(roots.m_titles[0].c_str(), "User Intelligent File System");
  EXPECT_STREQ(roots[1].c_str(), "fs://");
  EXPECT_STREQ(roots.m_titles[1].c_str(), "Remote File System");
  result_pointer result;
  smart_pointer<::file::file> a = set->get_file(::file::path("uifs://docs/a.txt"), ::file::open_read, &result);
  ASSERT_TRUE(a.is_set());
  EXPECT_EQ(read_all(*a), "alpha");
  smart_pointer<::file::file> y = set->get_file(::file::path("fs://srv/x/y.txt"), ::file::open_read, &result);
  ASSERT_TRUE(y.is_set());
  EXPECT_EQ(read_all(*y), "why");
  EXPECT_FALSE(set->is_local(::file::path("uifs://docs/a.txt")));
}

}  // namespace

namespace {

// An XML edit is sent to the edit address; the document itself follows only when the server's
// MD5 of its result is not the document's.
TEST_F(web_providers, AnXmlEditIsCheckedByMd5BeforeTheDocumentIsSent) {
  const std::string document = "<doc><a/></doc>";
  const std::string digest = [&] {
    ::file::md5 md5;
    md5.update(document.data(), document.size());
    return md5.hex_digest();
  }();
  for (const bool same : {true, false}) {
    client_fixture::raw_server server([&](const std::string& request, int) -> std::string {
      const std::string body = request.find("/fs/xmledit?") != std::string::npos
                                   ? "applied?md5=" + (same ? digest : std::string(32, '0'))
                                   : std::string("stored");
      return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    });
    property_set options;
    options["url"] = "fs://srv/doc.xml";
    smart_pointer<memory_file> edit(adopt_new(new memory_file(app(), "<edit/>", 7)));
    options["xmledit"] = var(static_cast<::object*>(edit.get()));
    options["xml"] = ::memory(document.data(), static_cast<uint32>(document.size()));
    smart_pointer<fs::remote_native_file> f(
        adopt_new(new fs::remote_native_file(app(), var(options), string(server.url("").c_str()))));
    ASSERT_FALSE(f->open("fs://srv/doc.xml", ::file::open_write).failed());
    f->close();
    const std::vector<std::string> asked = server.requests();
    ASSERT_EQ(asked.size(), same ? 1u : 2u) << same;
    EXPECT_EQ(asked[0].rfind("PUT /fs/xmledit?path=%2Fdoc.xml&server=srv ", 0), 0u) << asked[0];
    // The edit is the first body, the whole document the second.
    const auto length_of = [](std::string request) {
      for (char& c : request) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t at = request.find("content-length: ");
      return at == std::string::npos ? -1 : std::stoi(request.substr(at + 16));
    };
    EXPECT_EQ(length_of(asked[0]), 7);
    if (!same) {
      EXPECT_EQ(asked[1].rfind("PUT /fs/set?path=%2Fdoc.xml&server=srv ", 0), 0u) << asked[1];
      EXPECT_EQ(length_of(asked[1]), static_cast<int>(document.size()));
    }
  }
}

}  // namespace
