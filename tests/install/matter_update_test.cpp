// The matter folder refresh: a stored ZIP from the loopback stand-in is unpacked into the folder;
// a failing server, a damaged archive or an entry that climbs out of the folder changes nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "install_fixture.h"
#include "zorth/application.h"

namespace {

using namespace install_test;

std::uint32_t crc32_of(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A ZIP archive of stored entries.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  std::string central;
  for (const auto& [name, data] : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32_of(data);
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
    put32(out, crc), put32(out, static_cast<std::uint32_t>(data.size())), put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<unsigned>(name.size())), put16(out, 0);
    out += name + data;
    put32(central, 0x02014b50);
    put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0x21);
    put32(central, crc), put32(central, static_cast<std::uint32_t>(data.size()));
    put32(central, static_cast<std::uint32_t>(data.size()));
    put16(central, static_cast<unsigned>(name.size())), put16(central, 0), put16(central, 0), put16(central, 0);
    put16(central, 0), put32(central, 0), put32(central, offset);
    central += name;
  }
  const std::uint32_t start = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, static_cast<unsigned>(entries.size())), put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size())), put32(out, start), put16(out, 0);
  return out;
}

struct root_dir_system : temp_dir_system {
  using temp_dir_system::temp_dir_system;
  ::file::path install_root() override { return (g_root / "root").c_str(); }
};

struct matter_app : zorth::system {
  matter_app() { m_pdir_system = adopt_new(new root_dir_system(this)); }
};

const std::string kDownload =
    "http://stage-download.zelq.invalid/api/yodignition/download?authnone&version=stage&stage="
    "app%2Fappmatter%2Fmain%2F%5Fstd%2F%5Fstd%2Ezip";

TEST_F(install_tree, TheArchiveIsUnpackedIntoTheMatterFolder) {
  matter_app app;
  app.locale = "_std";
  app.schema = "_std";
  g_server.answers[kDownload] = stored_zip({{"stringtable.xml", "<t/>"}, {"img/a.png", "png"}});
  EXPECT_TRUE(app.update_appmatter("app", "main", "", ""));
  const std::filesystem::path folder = g_root / "root/app/appmatter/main/_std/_std";
  EXPECT_EQ(read_file(folder / "stringtable.xml"), "<t/>");
  EXPECT_EQ(read_file(folder / "img/a.png"), "png");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.parent_path()), {}), 1)
      << "nothing is left beside the folder";
}

TEST_F(install_tree, ABadDownloadLeavesTheFolderAsItWas) {
  const std::filesystem::path folder = g_root / "root/app/appmatter/main/_std/_std";
  const std::string good = stored_zip({{"stringtable.xml", "<new/>"}, {"b.txt", "b"}});
  std::string damaged = good;
  damaged[damaged.find("<new/>")] = 'X';  // the stored bytes no longer match their CRC
  struct row {
    const char* what;
    std::string body;
    bool failing;
  };
  const row rows[] = {
      {"the server fails", good, true},
      {"a damaged archive", damaged, false},
      {"not an archive", "<html>error</html>", false},
      {"an entry climbing out", stored_zip({{"b.txt", "b"}, {"../../../../escaped.txt", "x"}}), false},
  };
  for (const row& r : rows) {
    std::filesystem::remove_all(g_root / "root");
    write_file(folder / "stringtable.xml", "<old/>");
    matter_app app;
    g_server.answers[kDownload] = r.body;
    g_server.failing = r.failing;
    g_server.requests.clear();
    EXPECT_FALSE(app.update_appmatter("app", "main", "_std", "_std")) << r.what;
    EXPECT_EQ(read_file(folder / "stringtable.xml"), "<old/>") << r.what;
    EXPECT_FALSE(std::filesystem::exists(folder / "b.txt")) << r.what;
    EXPECT_FALSE(std::filesystem::exists(g_root / "escaped.txt")) << r.what;
    EXPECT_FALSE(std::filesystem::exists(g_root / "root/app/escaped.txt")) << r.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.parent_path()), {}), 1) << r.what;
    EXPECT_EQ(g_server.requests.size(), r.failing ? 4u : 1u) << r.what;
  }
}

TEST_F(install_tree, AnEmptyBodyChangesNothingAndSucceeds) {
  matter_app app;
  g_server.answers[kDownload] = "";
  EXPECT_TRUE(app.update_appmatter("app", "main", "_std", "_std"));
  EXPECT_FALSE(std::filesystem::exists(g_root / "root/app"));
}

TEST_F(install_tree, TheStandardPairIsSkippedOnlyForTheMainApplications) {
  matter_app app;
  app.locale = "_std";
  app.schema = "_std";
  EXPECT_TRUE(app.update_appmatter_all_locales("app", "main"));
  EXPECT_TRUE(g_server.requests.empty());
  EXPECT_TRUE(app.update_appmatter_all_locales("app", "other"));
  EXPECT_FALSE(g_server.requests.empty());
}

// Every pair of the application's search list is asked for once: its own locale and schema and
// the standard schema behind the locale.
TEST_F(install_tree, EveryPairOfTheSearchListIsAskedFor) {
  matter_app app;
  app.locale = "de";
  app.schema = "de";
  const std::string prefix = kDownload.substr(0, kDownload.find("app%2F"));
  g_server.answers[prefix + "app%2Fappmatter%2Fmain%2Fde%2Fde%2Ezip"] = "";
  g_server.answers[prefix + "app%2Fappmatter%2Fmain%2Fde%2F%5Fstd%2Ezip"] = "";
  EXPECT_TRUE(app.update_appmatter_all_locales("app", "main"));
  const auto asked = [&](const std::string& tail) {
    int count = 0;
    for (const auto& request : g_server.requests) {
      const std::string text(request);
      count += text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
    return count;
  };
  EXPECT_EQ(asked("main%2Fde%2Fde%2Ezip"), 1);
  EXPECT_EQ(asked("main%2Fde%2F%5Fstd%2Ezip"), 1);
  EXPECT_EQ(asked("%2F%5Fstd%2F%5Fstd%2Ezip"), 0);
}

}  // namespace
