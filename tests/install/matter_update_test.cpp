// The matter folder refresh against nginx serving the download service's folder (archives made
// with zip, their digests with sha256sum) and a raw server that lies about lengths and cuts
// connections: a sound archive is unpacked into the folder; a refused, cut-short, mis-sized or
// damaged download, a wrong or missing digest, or an entry that climbs out changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "install_fixture.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"
#include "tests/web/web_peers.h"
#include "zorth/application.h"

namespace {

using namespace install_test;
using web_fixture::nginx;

struct root_dir_system : temp_dir_system {
  using temp_dir_system::temp_dir_system;
  ::file::path install_root() override { return (g_root / "root").c_str(); }
};

struct matter_app : zorth::system {
  explicit matter_app(const std::string& server) {
    m_pdir_system = adopt_new(new root_dir_system(this));
    m_pfile_system = adopt_new(new ::file::system(this));
    m_matter_download_server = server;
  }
  ~matter_app() override {
    m_pfile_system.release();
    m_pdir_system.release();
  }
};

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The archive of the entries (made by zip in a scratch folder) as its bytes.
std::string zipped(const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string work = (g_root / "zipping").string();
  std::filesystem::remove_all(work);
  std::string names;
  for (const auto& [name, data] : entries) {
    write_file(std::filesystem::path(work) / "in" / name, data);
    names += " '" + name + "'";
  }
  run("cd '" + work + "/in' && zip -q -X ../a.zip" + names);
  return read_file(std::filesystem::path(work) / "a.zip");
}

// An archive with one entry whose name climbs out of any folder (made by python's zipfile, which
// writes the name as given).
std::string climbing_zip() {
  const std::string out = (g_root / "climbing.zip").string();
  run("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + out +
      "', 'w'); z.writestr('b.txt', 'b'); z.writestr('../../../../escaped.txt', 'x'); z.close()\"");
  return read_file(out);
}

const char* const kArchive = "download/app/appmatter/main/_std/_std.zip";

// The archive served with its digest, as sha256sum writes it.
void serve(const std::string& archive, bool with_digest = true) {
  nginx().put(kArchive, archive);
  if (with_digest) run("cd '" + nginx().file("download/app/appmatter/main/_std") + "' && sha256sum _std.zip > _std.zip.sha256");
}

struct matter_updates : install_tree {
  void SetUp() override {
    install_tree::SetUp();
    ASSERT_TRUE(nginx().up);
    std::filesystem::remove_all(nginx().file("download"));
    nginx().requests();
  }
  const std::filesystem::path folder() const { return g_root / "root/app/appmatter/main/_std/_std"; }
  // The folder holds only its old file, and nothing else lies beside it.
  void expect_unchanged(const std::string& what) {
    EXPECT_EQ(read_file(folder() / "stringtable.xml"), "<old/>") << what;
    EXPECT_FALSE(std::filesystem::exists(folder() / "b.txt")) << what;
    EXPECT_FALSE(std::filesystem::exists(g_root / "escaped.txt")) << what;
    EXPECT_FALSE(std::filesystem::exists(g_root / "root/app/escaped.txt")) << what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder().parent_path()), {}), 1) << what;
  }
};

TEST_F(matter_updates, TheArchiveIsUnpackedIntoTheMatterFolder) {
  matter_app app(nginx().url());
  app.locale = "_std";
  app.schema = "_std";
  write_file(folder() / "stringtable.xml", "<old/>");
  write_file(folder() / "kept.txt", "kept");
  serve(zipped({{"stringtable.xml", "<t/>"}, {"img/a.png", std::string(70000, 'p')}}));
  EXPECT_TRUE(app.update_appmatter("app", "main", "", ""));
  EXPECT_EQ(read_file(folder() / "stringtable.xml"), "<t/>");
  EXPECT_EQ(read_file(folder() / "img/a.png"), std::string(70000, 'p'));
  // What the archive does not hold stays.
  EXPECT_EQ(read_file(folder() / "kept.txt"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder().parent_path()), {}), 1)
      << "nothing is left beside the folder";
  // The archive and its digest, asked by their form-encoded names over one session.
  const std::vector<std::string> asked = nginx().requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "GET /api/yodignition/download?authnone&version=stage&stage="
                      "app%2Fappmatter%2Fmain%2F%5Fstd%2F%5Fstd%2Ezip cookie=-");
  EXPECT_EQ(asked[1], "GET /api/yodignition/download?authnone&version=stage&stage="
                      "app%2Fappmatter%2Fmain%2F%5Fstd%2F%5Fstd%2Ezip%2Esha256 cookie=-");
}

TEST_F(matter_updates, ABadDownloadFromTheServiceLeavesTheFolderAsItWas) {
  const std::string good = zipped({{"stringtable.xml", "<new/>"}, {"b.txt", "b"}});
  std::string damaged = good;
  damaged[damaged.find("<new/>")] = 'X';  // the stored bytes no longer match their CRC
  struct row {
    const char* what;
    std::string archive;
    int digest;  // 0 none, 1 its own, 2 another archive's
  };
  const row rows[] = {
      {"nothing served (404)", "", -1},
      {"no digest beside it", good, 0},
      {"another archive's digest", good, 2},
      {"a damaged archive with its own digest", damaged, 1},
      {"not an archive", "<html>error</html>", 1},
      {"an entry climbing out", climbing_zip(), 1},
  };
  for (const row& r : rows) {
    std::filesystem::remove_all(g_root / "root");
    std::filesystem::remove_all(nginx().file("download"));
    write_file(folder() / "stringtable.xml", "<old/>");
    if (r.digest >= 0) serve(r.archive, r.digest == 1);
    if (r.digest == 2) {
      serve(zipped({{"other.txt", "o"}}));
      nginx().put(kArchive, r.archive);
    }
    matter_app app(nginx().url());
    EXPECT_FALSE(app.update_appmatter("app", "main", "_std", "_std")) << r.what;
    expect_unchanged(r.what);
  }
}

TEST_F(matter_updates, ALengthThatLiesOrAConnectionCutShortChangesNothing) {
  const std::string good = zipped({{"stringtable.xml", "<new/>"}, {"b.txt", "b"}});
  write_file(g_root / "digest/_std.zip", good);
  run("cd '" + (g_root / "digest").string() + "' && sha256sum _std.zip > _std.zip.sha256");
  const std::string digest = read_file(g_root / "digest/_std.zip.sha256");
  const std::string length = std::to_string(good.size());
  struct row {
    const char* what;
    std::string answer;
  };
  const row rows[] = {
      {"more announced than sent", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(good.size() + 100) +
                                       "\r\n\r\n" + good},
      {"less announced than the archive", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(good.size() - 20) +
                                              "\r\n\r\n" + good},
      {"chunks cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + good.substr(0, 100)},
  };
  for (const row& r : rows) {
    std::filesystem::remove_all(g_root / "root");
    write_file(folder() / "stringtable.xml", "<old/>");
    client_fixture::raw_server server([&](const std::string& request, int) -> std::string {
      if (request.find("sha256") != std::string::npos) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(digest.size()) + "\r\n\r\n" + digest;
      }
      return r.answer;
    });
    matter_app app(server.url(""));
    EXPECT_FALSE(app.update_appmatter("app", "main", "_std", "_std")) << r.what;
    expect_unchanged(r.what);
  }
  // The same server answering whole: the folder takes the archive.
  client_fixture::raw_server whole([&](const std::string& request, int) -> std::string {
    const std::string& body = request.find("sha256") != std::string::npos ? digest : good;
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  });
  matter_app app(whole.url(""));
  EXPECT_TRUE(app.update_appmatter("app", "main", "_std", "_std"));
  EXPECT_EQ(read_file(folder() / "stringtable.xml"), "<new/>");
  EXPECT_EQ(read_file(folder() / "b.txt"), "b");
}

TEST_F(matter_updates, AnEmptyAnswerChangesNothingAndSucceeds) {
  matter_app app(nginx().url());
  serve("", false);
  EXPECT_TRUE(app.update_appmatter("app", "main", "_std", "_std"));
  EXPECT_FALSE(std::filesystem::exists(g_root / "root/app"));
  EXPECT_EQ(nginx().requests().size(), 1u);
}

TEST_F(matter_updates, TheStandardPairIsSkippedOnlyForTheMainApplications) {
  matter_app app(nginx().url());
  app.locale = "_std";
  app.schema = "_std";
  EXPECT_TRUE(app.update_appmatter_all_locales("app", "main"));
  EXPECT_TRUE(nginx().requests().empty());
  EXPECT_TRUE(app.update_appmatter_all_locales("app", "other"));
  EXPECT_FALSE(nginx().requests().empty());
}

// Every pair of the application's search list is asked for once, over the one session the
// caller holds: its own locale and schema and the standard schema behind the locale.
TEST_F(matter_updates, EveryPairOfTheSearchListIsAskedForOverTheCallersSession) {
  matter_app app(nginx().url());
  app.locale = "de";
  app.schema = "de";
  sockets::socket_handler handler(&app);
  smart_pointer<sockets::http_session> session;
  EXPECT_TRUE(app.update_appmatter_all_locales(handler, session, "app", "main"));
  EXPECT_TRUE(session.is_set());
  const auto asked = [](const std::vector<std::string>& lines, const std::string& tail) {
    int count = 0;
    for (const auto& line : lines) count += line.find(tail + " ") != std::string::npos;
    return count;
  };
  const std::vector<std::string> lines = nginx().requests();
  EXPECT_EQ(asked(lines, "main%2Fde%2Fde%2Ezip"), 1);
  EXPECT_EQ(asked(lines, "main%2Fde%2F%5Fstd%2Ezip"), 1);
  EXPECT_EQ(asked(lines, "%2F%5Fstd%2F%5Fstd%2Ezip"), 0);
}

}  // namespace

