// The install department's remote checks through the HTTP client, against nginx over TLS: the
// latest build, one file's digest and the digests and lengths of a file list, each compared with
// what md5sum says of the files on disk; answers that are refused or do not match are failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "install_fixture.h"
#include "tests/web/web_peers.h"

namespace {

using namespace install_test;
using web_fixture::nginx;

struct installer_web : install_tree {
  void SetUp() override {
    install_tree::SetUp();
    // The HTTP client answers, not the stand-in.
    ::datetime::set_http_get_hook(nullptr);
    ASSERT_TRUE(nginx().up);
    std::filesystem::remove_all(nginx().file("md5"));
    std::filesystem::remove_all(nginx().file("md5a"));
    nginx().requests();
  }
  // The department asks the versioned server on nginx's TLS port.
  void point(test_install& department) {
    department.m_versioned_server = "127.0.0.1:" + std::to_string(nginx().tls_port);
    department.m_default_api_url = nginx().tls_url("/yodignition");
  }
  // What md5sum says of a file: its 32 hexadecimal digits.
  static std::string md5sum(const std::filesystem::path& file) {
    const std::string out = (g_root / "md5sum.out").string();
    EXPECT_EQ(std::system(("md5sum '" + file.string() + "' | cut -d' ' -f1 > '" + out + "'").c_str()), 0);
    std::string digest = read_file(out);
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
    return digest;
  }
};

TEST_F(installer_web, TheLatestBuildIsAskedOfTheInstallerApi) {
  test_install department(&sys);
  point(department);
  nginx().put("build.txt", " 2026-12-16.0042.007\r\n");
  EXPECT_EQ(std::string(department.query_latest_build("stage").c_str()), "2026-12-16.0042.007");
  EXPECT_TRUE(department.pauses.empty());
  const std::vector<std::string> asked = nginx().requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "GET /yodignition/query?node=build&version=stage cookie=-");
  // An answer of another length is no build.
  nginx().put("build.txt", "2026-12-16.0042.07");
  EXPECT_EQ(std::string(department.query_latest_build("stage").c_str()), "");
  EXPECT_EQ(department.pauses.size(), 4u);
}

TEST_F(installer_web, AFileIsIntactWhenItsDigestIsTheOneTheServerGives) {
  test_install department(&sys);
  point(department);
  const std::filesystem::path file = g_root / "lib/libquelm.so";
  write_file(file, std::string(100000, 'q'));
  nginx().put("md5/77/libquelm.so", md5sum(file) + "\n");
  EXPECT_TRUE(department.check_file(file.c_str(), "libquelm.so", "77"));
  EXPECT_EQ(nginx().requests().size(), 1u);
  // A changed file, a build the server does not know, a missing file: none is intact.
  write_file(file, std::string(100000, 'x'));
  EXPECT_FALSE(department.check_file(file.c_str(), "libquelm.so", "77"));
  write_file(file, std::string(100000, 'q'));
  EXPECT_FALSE(department.check_file(file.c_str(), "libquelm.so", "78"));
  nginx().requests();
  EXPECT_FALSE(department.check_file((g_root / "lib/missing.so").c_str(), "libquelm.so", "77"));
  EXPECT_TRUE(nginx().requests().empty()) << "a missing file is not asked about";
}

TEST_F(installer_web, AFileListIsIntactWhenEveryDigestMatches) {
  test_install department(&sys);
  point(department);
  const std::vector<std::string> names = {"a.so", "b.so"};
  std::vector<std::string> paths;
  std::string answer;
  for (const std::string& name : names) {
    const std::filesystem::path file = g_root / "lib" / name;
    write_file(file, "bytes of " + name);
    paths.push_back(file.string());
    answer += (answer.empty() ? "" : ",") + md5sum(file) + "|" + std::to_string(std::filesystem::file_size(file));
  }
  nginx().put("md5a/9/a.so,b.so", answer);
  std::vector<std::string> md5s;
  std::vector<int64> lengths;
  EXPECT_TRUE(department.check_files(paths, names, md5s, lengths, "9", 1));
  ASSERT_EQ(md5s.size(), 2u);
  EXPECT_EQ(md5s[1], md5sum(paths[1]));
  EXPECT_EQ(lengths[0], static_cast<int64>(std::string("bytes of a.so").size()));
  // One changed file is not intact; the server's answer is kept for the next check.
  write_file(paths[1], "changed");
  EXPECT_FALSE(department.check_files(paths, names, md5s, lengths, "9", 1));
  EXPECT_EQ(md5s.size(), 2u);
  // A build the server does not know gives no digests.
  EXPECT_FALSE(department.check_files(paths, names, md5s, lengths, "10", 1));
  EXPECT_TRUE(md5s.empty());
}

}  // namespace
