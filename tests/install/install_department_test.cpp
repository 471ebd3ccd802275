// The install department against the loopback stand-in of the HTTP entry point: latest builds,
// digests, the installer's files and their repair, and what a failing, late or lying server
// leaves (nothing replaced, failure reported).
#include <gtest/gtest.h>

#include "filesystem/md5.h"
#include "install_fixture.h"

namespace {

using namespace install_test;

// Follows the install department from the query for the latest build, through digest checks of one
// file and of a list, to ensure_installer, which uses those checks to verify the installer's files
// and copy absent ones. Server answers are keyed by the full request URL, and failing and delay_ms
// change how it replies. The recorded requests show whether and how often it was asked, the
// recorded pauses show the retries. Files live under g_root: stage/x86 is the installed place,
// modules the source for repairs.
const char* const kBuild = "2026-12-16.0042.007";  // 19 characters, as the API answers
// Answers are looked up by this exact text, so a change in how the request is put together leaves
// the query without its answer.
const std::string kQuery = "https://installer-api.zelq.invalid/yodignition/query?node=build&version=stage";

std::string md5_of(const std::string& text) {
  ::file::md5 digest;
  digest.update(text.data(), text.size());
  return digest.hex_digest();
}

TEST_F(install_tree, TheLatestBuildIsANineteenCharacterAnswer) {
  test_install department(&sys);
  // The blanks and the line end are trimmed before the length is checked; untrimmed, the answer
  // would be 22 characters long.
  g_server.answers[kQuery] = std::string(" ") + kBuild + "\r\n";
  EXPECT_EQ(std::string(department.query_latest_build("stage").c_str()), kBuild);
  EXPECT_TRUE(department.pauses.empty());

  // One character too few, one too many, and nothing at all.
  for (const std::string& wrong : {std::string(18, '1'), std::string(20, '1'), std::string()}) {
    department.pauses.clear();
    g_server.answers[kQuery] = wrong;
    EXPECT_EQ(std::string(department.query_latest_build("stage").c_str()), "") << wrong;
    // Each pause is 184 longer than the one before, and after the fourth the query gives up with
    // an empty text.
    EXPECT_EQ(department.pauses, (std::vector<uint32>{184, 368, 552, 736})) << wrong;
  }
}

TEST_F(install_tree, TheIgnitionServerFileRedirectsOverHttps) {
  test_install department(&sys);
  // The file's text is taken as it stands, without trimming, so two spaces turn up as the host in
  // the request.
  write_file(g_root / "roaming/config/system/ignition_server.txt", "  ");
  // The result does not matter here; the first request already shows the address, and later ones
  // are retries.
  department.query_latest_build("basis");
  ASSERT_FALSE(g_server.requests.empty());
  EXPECT_EQ(g_server.requests[0], "https://  /api/yodignition/query?node=build&version=basis");
}

TEST_F(install_tree, TheLatestBuildIsKeptFifteenSeconds) {
  test_install department(&sys);
  g_server.answers[kQuery] = kBuild;
  department.clock_ms = 1000;
  EXPECT_EQ(std::string(department.get_latest_build("stage").c_str()), kBuild);
  // Changed before the second call, so a kept build can be told from a fresh one.
  g_server.answers[kQuery] = "2027-01-01.0001.001";
  // 15999 - 1000 is 14999, still under fifteen seconds. At 16000 the age is exactly 15000 and the
  // server is asked again.
  department.clock_ms = 15999;
  EXPECT_EQ(std::string(department.get_latest_build("stage").c_str()), kBuild);
  EXPECT_EQ(g_server.requests.size(), 1u);
  department.clock_ms = 16000;
  EXPECT_EQ(std::string(department.get_latest_build("stage").c_str()), "2027-01-01.0001.001");
}

TEST_F(install_tree, ASingleFileMatchesOnlyAHexDigestOfItsBytes) {
  test_install department(&sys);
  const std::filesystem::path file = g_root / "f.bin";
  const std::string url = "https://stage-server.zelq.invalid/api/yodignition/md5?authnone&version=stage&stage=f.bin&build=7";
  EXPECT_FALSE(department.check_file(file.c_str(), "f.bin", "7"));
  EXPECT_TRUE(g_server.requests.empty()) << "a missing file sends no request";
  write_file(file, "content");
  struct row {
    const char* what;
    std::string answer;
    bool failing;
    bool expected;
  };
  std::string upper = md5_of("content");
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The digest may end in a newline and be in either case. The z row has the right length, so only
  // the check for hexadecimal digits can refuse it, and the last row has the right digest, so only
  // the server's failure can.
  const row rows[] = {
      {"the digest", md5_of("content") + "\n", false, true},
      {"the digest in capitals", upper, false, true},
      {"another digest", md5_of("other"), false, false},
      {"an empty answer", "", false, false},
      {"not hexadecimal", std::string(32, 'z'), false, false},
      {"the server fails", md5_of("content"), true, false},
  };
  for (const row& r : rows) {
    g_server.answers[url] = r.answer;
    g_server.failing = r.failing;
    EXPECT_EQ(department.check_file(file.c_str(), "f.bin", "7"), r.expected) << r.what;
  }
}

TEST_F(install_tree, AnUnreadableFileNeverMatchesAnEmptyAnswer) {
  test_install department(&sys);
  // A folder where the file should be exists but cannot be read as a file.
  std::filesystem::create_directories(g_root / "d.bin");
  write_file(g_root / "u.bin", "");
  const std::string url = "https://stage-server.zelq.invalid/api/yodignition/md5?authnone&version=stage&stage=u&build=7";
  g_server.answers[url] = "";
  EXPECT_FALSE(department.check_file((g_root / "u.bin").c_str(), "u", "7"));
  // Two empty digests, one for each file, so the counts agree and the comparison itself has to
  // refuse them.
  std::vector<std::string> md5s = {"", ""};
  std::vector<int64> lengths;
  EXPECT_FALSE(department.check_files({(g_root / "u.bin").string(), (g_root / "d.bin").string()}, {"u", "d"}, md5s,
                                      lengths, "7", 0));
}

struct installer_files : install_tree {
  void SetUp() override {
    // Runs first because the lines below write files under the tree it prepares.
    install_tree::SetUp();
    names = ::install::install::installer_file_list("x86");
    std::string answer;
    for (const std::string& name : names) {
      const std::string content = "bytes of " + name;
      // Each part is digest|length, in the order of names and separated by commas. For
      // app.install.exe the content is 9 + 15 = 24 bytes, so its part ends in |24.
      answer += (answer.empty() ? "" : ",") + md5_of(content) + "|" + std::to_string(content.size());
      write_file(g_root / "modules" / name, content);
    }
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    // The tests pass the build as "build 7" while the request carries build_7, so this key also
    // pins the change of the space to an underscore.
    url = "https://stage-server.zelq.invalid/api/yodignition/md5a_and_lena?authnone&version=stage&stage=" + joined +
          "&build=build_7";
    g_server.answers[url] = answer;
  }
  std::filesystem::path installed(const std::string& name) { return g_root / "stage/x86" / name; }
  std::vector<std::string> names;
  std::string url;
};

TEST_F(installer_files, OutsideTheInstallerNothingIsAsked) {
  test_install department(&sys);
  // The path comes back although nothing is installed there, since files are verified only when
  // the installer flag is set.
  EXPECT_EQ(std::string(department.ensure_installer("stage", "build 7").c_str()), installed("app.install.exe").string());
  EXPECT_TRUE(g_server.requests.empty());
}

TEST_F(installer_files, MissingFilesAreRepairedFromIntactCopies) {
  test_install department(&sys);
  department.installer = true;
  // One file is already in place and intact, so the repair has to cope with a partly filled
  // folder.
  write_file(installed("libz.so"), "bytes of libz.so");
  EXPECT_EQ(std::string(department.ensure_installer("stage", "build 7").c_str()), installed("app.install.exe").string());
  // A single answer covers the whole list; there is no request per file.
  EXPECT_EQ(g_server.requests.size(), 1u);
  for (const std::string& name : names) EXPECT_EQ(read_file(installed(name)), "bytes of " + name) << name;
  EXPECT_EQ(department.m_trace.lines().front(), "***Verifying installer");
}

TEST_F(installer_files, ADamagedOrUnmatchedFileIsKeptAndTheInstallerRefused) {
  test_install department(&sys);
  department.installer = true;
  write_file(installed("libz.so"), "a damaged copy");
  // The installed file is absent and its only source has the wrong digest, so it cannot be
  // repaired.
  write_file(g_root / "modules/libbz2.so", "a copy the server does not name");
  EXPECT_EQ(std::string(department.ensure_installer("stage", "build 7").c_str()), "");
  // A file that does not match is no reason to ask again; only an unusable answer is.
  EXPECT_EQ(g_server.requests.size(), 1u);
  EXPECT_EQ(read_file(installed("libz.so")), "a damaged copy") << "present files are never overwritten";
  EXPECT_FALSE(std::filesystem::exists(installed("libbz2.so"))) << "a copy of another digest is not taken";
  // The other absent files are still copied, even though the installer as a whole is refused.
  EXPECT_EQ(read_file(installed("libssl.so")), "bytes of libssl.so");
}

TEST_F(installer_files, AFailingLyingOrLateServerReplacesNothing) {
  enum { failing, lying_digest, short_answer, late };
  for (int how : {failing, lying_digest, short_answer, late}) {
    // A new department for each case, so that no digests from an earlier round can be reused.
    test_install department(&sys);
    department.installer = true;
    std::filesystem::remove_all(g_root / "stage");
    g_server.requests.clear();
    g_server.failing = how == failing;
    // The answer takes 60 ms against a time-out of 20 ms, so it comes too late.
    g_server.delay_ms = how == late ? 60 : 0;
    department.m_request_timeout_ms = 20;
    std::string answer = g_server.answers[url];
    if (how == lying_digest) {
      std::string lie;
      // Right count and right length, but g is not a hexadecimal digit.
      for (std::size_t i = 0; i < names.size(); ++i) lie += (i > 0 ? "," : "") + std::string(32, 'g') + "|1";
      g_server.answers[url] = lie;
    } else if (how == short_answer) {
      // Cuts off the last part, which leaves one digest fewer than there are files.
      g_server.answers[url] = answer.substr(0, answer.rfind(','));
    }
    EXPECT_EQ(std::string(department.ensure_installer("stage", "build 7").c_str()), "") << how;
    // The four kinds of failure are retried alike, up to eight requests.
    EXPECT_EQ(g_server.requests.size(), 8u) << how;
    for (const std::string& name : names) EXPECT_FALSE(std::filesystem::exists(installed(name))) << how << name;
    // Restores the good answer, which the next case starts from.
    g_server.answers[url] = answer;
  }
}

TEST_F(installer_files, AnswerPartsWithoutBarOrFullDigestEmptyTheLists) {
  test_install department(&sys);
  for (const std::string& part : {std::string("nobar"), std::string(31, 'a') + "|3"}) {
    std::string answer = g_server.answers[url];
    // Only the first part is replaced. The rest stays well formed, so a single bad part must be
    // enough to empty both lists.
    answer = part + answer.substr(answer.find(','));
    g_server.answers[url] = answer;
    std::vector<std::string> md5s;
    std::vector<int64> lengths;
    std::vector<std::string> full;
    for (const std::string& name : names) full.push_back((g_root / "modules" / name).string());
    EXPECT_FALSE(department.check_files(full, names, md5s, lengths, "build_7", 1)) << part;
    EXPECT_TRUE(md5s.empty());
    EXPECT_TRUE(lengths.empty());
  }
}

TEST_F(installer_files, AnsweredDigestsCheckTheFilesAndGiveTheLengths) {
  test_install department(&sys);
  std::vector<std::string> full;
  for (const std::string& name : names) full.push_back((g_root / "modules" / name).string());
  std::vector<std::string> md5s;
  std::vector<int64> lengths;
  // Starts with empty lists: the answer fills them, and the files are then checked against it.
  EXPECT_TRUE(department.check_files(full, names, md5s, lengths, "build_7", 1));
  ASSERT_EQ(lengths.size(), names.size());
  EXPECT_EQ(lengths[0], static_cast<int64>(std::string("bytes of app.install.exe").size()));
  // With the digests in hand a first attempt asks nothing.
  g_server.requests.clear();
  EXPECT_TRUE(department.check_files(full, names, md5s, lengths, "build_7", 0));
  EXPECT_TRUE(g_server.requests.empty());
  // One name for several paths: lists of different lengths are refused.
  EXPECT_FALSE(department.check_files(full, {"one"}, md5s, lengths, "build_7", 0));
}

TEST_F(install_tree, ScalarsHoldTheProgressRange) {
  test_install department(&sys);
  // Index 4 sets the lower bound, 3 the position and 5 the upper bound; the value sent to index 9
  // is dropped.
  department.set_scalar(4, 10, 0);
  department.set_scalar(3, 20, 0);
  department.set_scalar(5, 30, 0);
  department.set_scalar(9, 99, 0);
  EXPECT_EQ(department.get_scalar_minimum(3), 10);
  EXPECT_EQ(department.get_scalar(3), 20);
  EXPECT_EQ(department.get_scalar_maximum(3), 30);
  // An unknown index reads as 1 rather than the 99 sent to it.
  EXPECT_EQ(department.get_scalar(9), 1);
  // Indexes other than the progress one report the full range from 0 to the largest 32-bit
  // integer.
  EXPECT_EQ(department.get_scalar_maximum(4), 2147483647);
  EXPECT_EQ(department.get_scalar_minimum(4), 0);
}

}  // namespace
