// The file and folder services' web branches through the HTTP client, against nginx serving a
// folder: a web file opens with the bytes on disk, a resource keeps a local copy and is read from
// it afterwards, a web folder lists the names nginx shows, and copies from the web are whole or
// not made at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "object_model/exception/result.h"
#include "streams/file.h"
#include "tests/support/random_bytes.h"
#include "web_peers.h"

namespace {

using namespace web_fixture;

struct web_services : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    stdfs::remove_all(nginx().file("site"));
    big = test_support::random_bytes(1500000, 11);
    nginx().put("site/big.bin", big);
    nginx().put("site/a.txt", "alpha");
    nginx().put("site/sub/deep.txt", "deep");
    nginx().requests();
  }
  ::file::system& files() { return *client.system->m_pfile_system; }
  ::file::dir::system& dirs() { return *client.system->m_pdir_system; }
  quelm::application* app() { return client.system.get(); }
  client_fixture::client_system client;
  std::string big;
};

TEST_F(web_services, AWebFileOpensWithTheBytesOnDiskAndAMissingOneFails) {
  for (const std::string& address : {nginx().url("/web/site/big.bin"), nginx().tls_url("/web/site/big.bin")}) {
    result_pointer result;
    smart_pointer<::file::file> got = files().get_file(::file::path(address.c_str()), ::file::open_read, app(), &result);
    ASSERT_TRUE(got.is_set()) << address;
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(read_all(*got), big) << address;
  }
  result_pointer result;
  EXPECT_TRUE(files().get_file(::file::path(nginx().url("/web/site/none.bin").c_str()), ::file::open_read, app(), &result)
                  .is_null());
  EXPECT_TRUE(result.failed());
  // Whole texts and lengths come from the same answers.
  EXPECT_EQ(std::string(files().as_string(::file::path(nginx().url("/web/site/a.txt").c_str()), app()).c_str()), "alpha");
  EXPECT_EQ(files().length(::file::path(nginx().url("/web/site/big.bin").c_str()), app()), static_cast<int64>(big.size()));
}

// A scheme is the same scheme in any letter case: every way in takes the web branch for each
// spelling, and answers what the lower-case address answers.
TEST_F(web_services, AnAddressWhoseSchemeIsWrittenInCapitalsIsTheSameAddress) {
  const auto respelled = [](const std::string& address, const std::string& scheme) {
    return scheme + address.substr(address.find("://"));
  };
  for (const std::string& address : {nginx().url("/web/site/a.txt"), nginx().tls_url("/web/site/a.txt")}) {
    const bool tls = address.rfind("https", 0) == 0;
    for (const std::string& scheme : tls ? std::vector<std::string>{"https", "HTTPS", "Https"}
                                        : std::vector<std::string>{"http", "HTTP", "hTtP"}) {
      const std::string spelled = respelled(address, scheme);
      const ::file::path p(spelled.c_str());
      smart_pointer<::file::file> got = files().get_file(p, ::file::open_read, app());
      ASSERT_TRUE(got.is_set()) << spelled;
      EXPECT_EQ(read_all(*got), "alpha") << spelled;
      EXPECT_TRUE(files().exists(p, app())) << spelled;
      EXPECT_EQ(files().length(p, app()), 5) << spelled;
      EXPECT_EQ(std::string(files().as_string(p, app()).c_str()), "alpha") << spelled;
      var query;
      EXPECT_EQ(std::string(files().as_string(p, query, app()).c_str()), "alpha") << spelled;
      ::file::listing l(&dirs());
      l.set_request(::file::path(spelled.substr(0, spelled.size() - 5).c_str()), false);
      dirs().ls(app(), l);
      EXPECT_TRUE(l.handled()) << spelled;
      EXPECT_EQ(l.get_size(), 3) << spelled;
    }
  }
}

TEST_F(web_services, AResourceIsDownloadedOnceAndReadFromItsLocalCopyAfterwards) {
  // The resource host over TLS, its "/matter/" addresses.
  files().m_resource_hosts.add("127.0.0.1");
  ASSERT_FALSE(files().is_resource_address(nginx().tls_url("/web/site/a.txt").c_str()));  // not in "/matter/"
  stdfs::create_directories(nginx().root + "/www/matter");
  write_file(nginx().root + "/www/matter/icon.png", "icon bytes");
  const std::string resource = nginx().tls_url("/matter/icon.png");
  ASSERT_TRUE(files().is_resource_address(resource.c_str()));
  smart_pointer<::file::file> first = files().get_file(::file::path(resource.c_str()), ::file::open_read, app());
  ASSERT_TRUE(first.is_set());
  EXPECT_EQ(read_all(*first), "icon bytes");
  const ::file::path copy = files().local_copy_path(resource.c_str(), app());
  EXPECT_EQ(slurp(copy.c_str()), "icon bytes");
  EXPECT_EQ(nginx().requests().size(), 1u);
  smart_pointer<::file::file> second = files().get_file(::file::path(resource.c_str()), ::file::open_read, app());
  ASSERT_TRUE(second.is_set());
  EXPECT_EQ(read_all(*second), "icon bytes");
  EXPECT_TRUE(nginx().requests().empty());
  // The same path over plain HTTP is no resource: downloaded each time, no copy of it made.
  EXPECT_FALSE(files().is_resource_address(nginx().url("/matter/icon.png").c_str()));
  stdfs::remove_all(nginx().root + "/www/matter");
}

TEST_F(web_services, AWebFolderListsTheNamesItsAddressAnswers) {
  ::file::listing l(&dirs());
  l.set_request(::file::path(nginx().url("/web/site/").c_str()), false);
  dirs().ls(app(), l);
  ASSERT_TRUE(l.handled());
  ASSERT_EQ(l.get_size(), 3);
  EXPECT_EQ(std::string(l[0].c_str()), nginx().url("/web/site/sub"));
  EXPECT_EQ(l[0].folder_flag(), 1);
  EXPECT_EQ(std::string(l[1].c_str()), nginx().url("/web/site/a.txt"));
  EXPECT_EQ(std::string(l[2].c_str()), nginx().url("/web/site/big.bin"));
  EXPECT_EQ(l[2].folder_flag(), 0);
  // Its files alone, by pattern.
  ::file::listing texts(&dirs());
  texts.set_request(::file::path(nginx().url("/web/site").c_str()), false, true, false);
  texts.m_patterns.add(string("*.txt"));
  dirs().ls(app(), texts);
  ASSERT_EQ(texts.get_size(), 1);
  EXPECT_EQ(std::string(texts[0].c_str()), nginx().url("/web/site/a.txt"));
  // A folder that is not there fails; a recursive listing of the web is not the service's.
  ::file::listing missing(&dirs());
  missing.set_request(::file::path(nginx().url("/web/none/").c_str()), false);
  dirs().ls(app(), missing);
  EXPECT_FALSE(missing.handled());
  EXPECT_EQ(missing.get_size(), 0);
  ::file::listing deep(&dirs());
  deep.set_request(::file::path(nginx().url("/web/site/").c_str()), true);
  dirs().ls(app(), deep);
  EXPECT_EQ(deep.m_status, 1);
}

TEST_F(web_services, ACopyFromTheWebIsWholeOrNotMade) {
  const stdfs::path target = stdfs::path(client.home.root()) / "copies/big.bin";
  EXPECT_FALSE(files().copy(::file::path(target.c_str()), ::file::path(nginx().url("/web/site/big.bin").c_str()),
                            false, 0, app())
                   .failed());
  EXPECT_EQ(slurp(target.string()), big);
  // A missing source leaves the file that stood there.
  write_file(target.string(), "kept");
  EXPECT_TRUE(files().copy(::file::path(target.c_str()), ::file::path(nginx().url("/web/site/none.bin").c_str()), false,
                           0, app())
                  .failed());
  EXPECT_EQ(slurp(target.string()), "kept");
  // A web address is no place to copy to: the copy fails and the server is not asked.
  nginx().requests();
  EXPECT_TRUE(files().copy(::file::path(nginx().url("/web/site/copy.txt").c_str()), ::file::path(target.c_str()), false,
                           0, app())
                  .failed());
  EXPECT_TRUE(nginx().requests().empty());
  EXPECT_FALSE(stdfs::exists(nginx().file("site/copy.txt")));
}

}  // namespace
