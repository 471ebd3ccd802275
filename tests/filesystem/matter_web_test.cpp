// Matter from the web API: the location-answer cache, the one request per lookup with its
// candidate list, the caches a found resource leaves, listings from their cache file, names that
// would climb out of their folders, and the clean failure while no HTTP client exists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "platform/debug/debug.h"
#include "text/escape.h"
#include "text/locale_schema.h"
#include "text/string_table.h"

namespace {

namespace stdfs = std::filesystem;

// Its folders lie under one temporary tree; the web API answers from a script and records the
// requests it got.
class web_matter_dirs : public file::dir::system {
public:
  stdfs::path tree;
  std::vector<std::string> requests;
  std::vector<std::string> answers;
  bool reach_http = false;

  file::path install_root() override { return file::path(string((tree / "install").c_str())); }
  file::path common_data() override { return file::path(string((tree / "common").c_str())); }
  file::path zelq_roaming() override { return file::path(string((tree / "roaming").c_str())); }

protected:
  bool matter_request(string& answer, const string& request, bool raw, quelm::application* app) override {
    if (reach_http) return file::dir::system::matter_request(answer, request, raw, app);
    requests.emplace_back(request.c_str());
    answer = answers.empty() ? string() : string(answers.front().c_str());
    if (!answers.empty()) answers.erase(answers.begin());
    return true;
  }
};

class matter_web : public ::testing::Test {
protected:
  void SetUp() override {
    dirs.tree = stdfs::temp_directory_path() / ("zelq-matter-web-" + std::to_string(getpid()));
    stdfs::remove_all(dirs.tree);
    dirs.m_bMatterFromHttpCache = true;
    auto& pairs = context.get_locale_schema();
    pairs.m_current_locale = id("pt");
    pairs.m_current_schema = id("br");
  }
  void TearDown() override { stdfs::remove_all(dirs.tree); }

  // Where the location answer of a name for the current pair is cached.
  stdfs::path location_cache(const std::string& name) {
    return stdfs::path(dirs.matter_cache_root().c_str()) / "pt/br" / (name + ".map_question");
  }
  static std::string slurp(const stdfs::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  web_matter_dirs dirs;
  quelm::str_context context;
};

}  // namespace

TEST_F(matter_web, OneRequestListsEveryCandidateAndAFoundAnswerIsCached) {
  dirs.answers = {"  https://host/matter/app/appmatter/main/en/en/n.txt \n"};
  EXPECT_STREQ(dirs.matter_locate(context, "n.txt", false, "", "", nullptr).c_str(),
               "https://host/matter/app/appmatter/main/en/en/n.txt");
  ASSERT_EQ(dirs.requests.size(), 1u);
  const std::string list = "app/appmatter/main/pt/br/n.txt|app/appmatter/main/en/en/n.txt";
  // The application's own matter is asked of the built-in address.
  EXPECT_EQ(dirs.requests[0], std::string("https://api.zelq.invalid/api/matter/query_file?candidate=") +
                                  url_encode(list.c_str()).c_str());
  // The answers are this user's: under the user's own folders, not the machine's.
  EXPECT_EQ(location_cache("n.txt").string().rfind((dirs.tree / "roaming").string() + "/", 0), 0u);
  EXPECT_FALSE(stdfs::exists(dirs.tree / "common"));
  EXPECT_EQ(slurp(location_cache("n.txt")), "https://host/matter/app/appmatter/main/en/en/n.txt");
  EXPECT_EQ(slurp(dirs.tree / "roaming/cache/https_/host/matter/app/appmatter/main/en/en/n.txt.exists_question"),
            "yes");

  // The next lookup is answered from the cache, without a request, whatever stands there now.
  EXPECT_STREQ(dirs.matter_locate(context, "n.txt", false, "", "", nullptr).c_str(),
               "https://host/matter/app/appmatter/main/en/en/n.txt");
  EXPECT_EQ(dirs.requests.size(), 1u);
}

TEST_F(matter_web, LookupsSayWhereMatterComesFromAndWhichAddressTheyAsk) {
  platform::debug_recorder recorded;
  dirs.matter_locate(context, "n.txt", false, "x", "y", nullptr);
  const std::string from_web = recorded.text();
  EXPECT_NE(from_web.find("MATTER m_bMatterFromHttpCache"), std::string::npos);
  EXPECT_NE(from_web.find("\nhttps://api.zelq.invalid/api/matter/query_file?candidate="), std::string::npos);
  recorded.clear();
  dirs.m_bMatterFromHttpCache = false;
  dirs.matter_locate(context, "n.txt", false, "x", "y", nullptr);
  EXPECT_NE(recorded.text().find("MATTER from file system"), std::string::npos);
}

TEST_F(matter_web, WhiteSpaceAnswerIsNotFoundAndCachesNothing) {
  dirs.answers = {" \r\n"};
  EXPECT_STREQ(dirs.matter_locate(context, "pics", true, "x", "y", nullptr).c_str(), "app/appmatter/main/en/en/pics");
  // The root search asks the configured host, the application search the built-in address.
  ASSERT_EQ(dirs.requests.size(), 2u);
  EXPECT_EQ(dirs.requests[0].rfind("/api/matter/query_dir?candidate=", 0), 0u);
  EXPECT_EQ(dirs.requests[1].rfind("https://api.zelq.invalid/api/matter/query_dir?candidate=", 0), 0u);
  EXPECT_FALSE(stdfs::exists(location_cache("pics")));
  EXPECT_FALSE(stdfs::exists(dirs.tree / "roaming"));
}

TEST_F(matter_web, NamesThatClimbOutOfTheirFoldersStayInsideThem) {
  for (const char* name : {"../../../../../../../x", "/etc/passwd", "..", "a/../../../b"}) {
    dirs.requests.clear();
    dirs.answers = {""};
    dirs.matter_locate(context, name, false, "", "", nullptr);
    ASSERT_LE(dirs.requests.size(), 1u) << name;
    if (dirs.requests.empty()) continue;  // nothing left of the name to ask for
    const std::string query = dirs.requests[0].substr(dirs.requests[0].find('=') + 1);
    const std::string list = url_decode(query.c_str()).c_str();
    std::stringstream candidates(list);
    for (std::string candidate; std::getline(candidates, candidate, '|');) {
      EXPECT_EQ(candidate.rfind("app/appmatter/main/", 0), 0u) << name << " -> " << candidate;
      EXPECT_EQ(candidate.find(".."), std::string::npos) << name << " -> " << candidate;
    }
  }
  // A hostile answer is returned as the API said it, but a cache name that climbs is refused:
  // nothing is written for it, inside the cache folders or outside.
  dirs.answers = {"https://host/../../../../../../../../escaped"};
  dirs.matter_locate(context, "a.txt", false, "", "", nullptr);
  EXPECT_FALSE(stdfs::exists(dirs.tree / "escaped.exists_question"));
  EXPECT_FALSE(stdfs::exists("/escaped.exists_question"));
  EXPECT_FALSE(stdfs::exists(dirs.tree / "roaming/cache/escaped.exists_question"));
  // Local lookups refuse such names as well: nothing is found for them.
  dirs.m_bMatterFromHttpCache = false;
  const std::string local = dirs.matter_locate(context, "../../../../../../../etc/passwd", false, "", "", nullptr).c_str();
  EXPECT_EQ(local, "");
  EXPECT_NE(std::string(dirs.matter_locate(context, "pics/a.png", false, "", "", nullptr).c_str()), "");
}

TEST_F(matter_web, ListingsComeFromTheApiOnceThenFromTheirCache) {
  const std::string folder = "https://host/matter/app/appmatter/main/en/en/pics";
  dirs.answers = {folder, "a.png\nsub/\r\nb.txt\r../../up.txt/"};
  file::listing all;
  dirs.matter_list(context, "pics", all, nullptr);
  ASSERT_EQ(dirs.requests.size(), 2u);
  EXPECT_EQ(dirs.requests[1], std::string("/api/matter/list_dir?dir=") +
                                  url_encode("/matter/app/appmatter/main/en/en/pics").c_str());
  ASSERT_EQ(all.get_size(), 3);  // "../../up.txt" would climb: left out
  EXPECT_STREQ(all[1].c_str(), (folder + "/sub").c_str());
  EXPECT_EQ(all[1].folder_flag(), 1);
  EXPECT_EQ(all[0].folder_flag(), 0);

  file::listing files;
  dirs.matter_list_files(context, "pics", files, nullptr);
  EXPECT_EQ(dirs.requests.size(), 2u);  // location and listing both cached
  ASSERT_EQ(files.get_size(), 2);
  EXPECT_STREQ(files[0].c_str(), (folder + "/a.png").c_str());
  EXPECT_STREQ(files[1].c_str(), (folder + "/b.txt").c_str());
}

TEST_F(matter_web, WithoutAnHttpClientLookupsAndListingsFailCleanly) {
  dirs.reach_http = true;
  for (const char* host : {"", "api.test"}) {
    dirs.m_api_host = host;
    EXPECT_STREQ(dirs.matter_locate(context, "n.txt", false, "", "", nullptr).c_str(), "app/appmatter/main/en/en/n.txt");
    file::listing l;
    dirs.matter_list(context, "pics", l, nullptr);
    EXPECT_EQ(l.get_size(), 0);
    // A failed request is no answer: nothing is cached to stand in for one later.
    EXPECT_FALSE(stdfs::exists(dirs.tree)) << host;
  }
}

TEST(matter_list, LocalFolderListsItsEntriesOrItsFilesOnly) {
  const stdfs::path tree = stdfs::temp_directory_path() / ("zelq-matter-local-" + std::to_string(getpid()));
  stdfs::remove_all(tree);
  const stdfs::path pics = tree / "app/appmatter/main/en/en/pics";
  stdfs::create_directories(pics / "sub");
  std::ofstream(pics / "a.png") << "a";
  struct local_dirs : file::dir::system {
    stdfs::path tree;
    file::path install_root() override { return file::path(string(tree.c_str())); }
  } dirs;
  dirs.tree = tree;
  quelm::str_context context;
  file::listing all;
  dirs.matter_list(context, "pics", all, nullptr);
  EXPECT_EQ(all.get_size(), 2);
  file::listing files;
  dirs.matter_list_files(context, "pics", files, nullptr);
  ASSERT_EQ(files.get_size(), 1);
  EXPECT_STREQ(files[0].c_str(), (pics / "a.png").c_str());
  // Asked for an application, with the "en" texts while it has no session: every entry, locally.
  file::listing by_file;
  EXPECT_EQ(dirs.matter_ls_file(nullptr, "pics", by_file).get_size(), 2);
  file::listing by_dir;
  EXPECT_EQ(dirs.matter_ls_dir(nullptr, "pics", by_dir).get_size(), 2);
  stdfs::remove_all(tree);
}
