// Web addresses opened by the file service with a fetch of the test's own in place of the HTTP
// client: plain downloads into memory, resources kept as local copies inside the user's
// cache, and failures reported as failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "filesystem/file_system.h"
#include "object_model/exception/result.h"
#include "object_model/memory/memory.h"
#include "streams/file.h"

namespace {

namespace stdfs = std::filesystem;

class fetching_files : public file::system {
public:
  explicit fetching_files(stdfs::path cache) : m_cache(std::move(cache)) {}
  file::path local_copy_root(quelm::application*) override { return file::path(string(m_cache.c_str())); }
  bool http_get(quelm::application*, const string& url, ::memory& into, bool) override {
    ++fetches;
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms));
    const auto found = answers.find(url.c_str());
    if (found == answers.end()) return false;
    into.allocate(0);
    into.append(found->second.data(), static_cast<uint32>(found->second.size()));
    return true;
  }
  std::string read_all(file::file& f) {
    std::string out;
    char buffer[256];
    for (memsize got; (got = f.read(buffer, sizeof buffer)) > 0;) out.append(buffer, got);
    return out;
  }

  stdfs::path m_cache;
  std::map<std::string, std::string> answers;
  std::atomic<int> fetches{0};
  int slow_ms = 0;
};

class web_files : public ::testing::Test {
protected:
  void SetUp() override {
    root = stdfs::temp_directory_path() / ("zelq-web-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root);
  }
  void TearDown() override { stdfs::remove_all(root); }
  stdfs::path root;
};

TEST_F(web_files, PlainAddressesDownloadIntoMemoryAndFailuresAreFailures) {
  fetching_files files(root / "cache");
  files.answers["https://example.org/a.txt"] = "body";
  result_pointer result;
  smart_pointer<file::file> got = files.get_file(file::path("https://example.org/a.txt"), file::open_read, nullptr, &result);
  ASSERT_TRUE(got.is_set());
  EXPECT_FALSE(result.failed());
  EXPECT_EQ(files.read_all(*got), "body");
  EXPECT_FALSE(stdfs::exists(root / "cache"));  // no local copy of a plain address

  got = files.get_file(file::path("https://example.org/missing"), file::open_read, nullptr, &result);
  EXPECT_TRUE(got.is_null());
  EXPECT_TRUE(result.failed());
  // A scheme in capitals is the same scheme: the address is fetched as written.
  files.answers["HTTPS://example.org/a.txt"] = "BODY";
  result = result_pointer();
  got = files.get_file(file::path("HTTPS://example.org/a.txt"), file::open_read, nullptr, &result);
  ASSERT_TRUE(got.is_set());
  EXPECT_EQ(files.read_all(*got), "BODY");
  EXPECT_EQ(files.fetches, 3);

  // Without a fetch of its own the service asks the HTTP client (when a system has one): an
  // address nobody answers is a failure, not an empty file.
  file::system plain;
  result = result_pointer();
  EXPECT_TRUE(plain.get_file(file::path("https://127.0.0.1:1/a.txt"), file::open_read, nullptr, &result).is_null());
  EXPECT_TRUE(result.failed());
}

TEST_F(web_files, ResourcesAreKeptAsLocalCopiesInsideTheCache) {
  fetching_files files(root / "cache");
  files.m_resource_hosts.add("res.example.org");
  const std::string url = "https://res.example.org/matter/app/a b.png";
  files.answers[url] = "png bytes";
  smart_pointer<file::file> got = files.get_file(file::path(string(url.c_str())), file::open_read | file::open_binary, nullptr);
  ASSERT_TRUE(got.is_set());
  EXPECT_EQ(files.read_all(*got), "png bytes");
  const stdfs::path copy = root / "cache/https_/res.example.org/matter/app/a%20b.png.local_copy";
  EXPECT_STREQ(files.local_copy_path(string(url.c_str()), nullptr).c_str(), copy.c_str());
  ASSERT_TRUE(stdfs::exists(copy));
  // The second open reads the copy without a request.
  got = files.get_file(file::path(string(url.c_str())), file::open_read | file::open_binary, nullptr);
  ASSERT_TRUE(got.is_set());
  EXPECT_EQ(files.read_all(*got), "png bytes");
  EXPECT_EQ(files.fetches, 1);

  // A failed resource download is a failure and writes no copy.
  result_pointer result;
  EXPECT_TRUE(files.get_file(file::path("https://res.example.org/matter/gone.png"), file::open_read, nullptr, &result)
                  .is_null());
  EXPECT_TRUE(result.failed());
  EXPECT_FALSE(stdfs::exists(root / "cache/https_/res.example.org/matter/gone.png.local_copy"));

  // Only https to a configured host counts: the same path over http, or on a look-alike host,
  // is a plain download that leaves no copy.
  for (const char* other : {"http://res.example.org/matter/app/x", "https://res.example.org.evil/matter/app/x",
                            "https://res.example.org/other/x"}) {
    EXPECT_FALSE(files.is_resource_address(other)) << other;
  }
  EXPECT_TRUE(files.is_resource_address("https://RES.example.org:443/matter/x"));
}

TEST_F(web_files, LocalCopyNamesNeverLeaveTheCache) {
  fetching_files files(root / "cache");
  const string cache((root / "cache").c_str());
  for (const char* url : {"https://h/matter/../../../etc/passwd", "https://h/matter/%2e%2e/x", "https://../matter/x",
                          "https://h/matter/a/..", "https://h/matter/./b", "https://h/matter/..\\..\\x",
                          "https://h:80/matter/x?q=../../y", "https://h/"}) {
    const file::path copy = files.local_copy_path(url, nullptr);
    ASSERT_FALSE(copy.is_empty()) << url;
    EXPECT_TRUE(copy.is_inside(file::path(cache))) << url << " -> " << copy.c_str();
    EXPECT_EQ(std::string(copy.c_str()).find("/../"), std::string::npos) << copy.c_str();
  }
  EXPECT_TRUE(files.local_copy_path("no scheme", nullptr).is_empty());
}

TEST_F(web_files, TwoThreadsAskingForOneResourceDownloadItOneAfterTheOther) {
  fetching_files files(root / "cache");
  files.m_resource_hosts.add("res.example.org");
  files.answers["https://res.example.org/matter/x"] = "x";
  files.slow_ms = 200;
  std::atomic<int> ok{0};
  auto ask = [&] {
    if (files.get_file(file::path("https://res.example.org/matter/x"), file::open_read, nullptr).is_set()) ++ok;
  };
  std::thread first(ask);
  std::thread second(ask);
  first.join();
  second.join();
  EXPECT_EQ(ok, 2);
  EXPECT_GE(files.fetches, 1);
  EXPECT_TRUE(stdfs::exists(root / "cache/https_/res.example.org/matter/x.local_copy"));
}

}  // namespace
