// The records the install department leaves: installed markers, build files and the boot
// installer's start list.
#include <gtest/gtest.h>

#include "install_fixture.h"

namespace {

using namespace install_test;

// Checks the files an install department leaves behind by calling it and then reading the scratch
// tree directly. Registering an install yields a marker folder path that marker() rebuilds
// independently, plus a platform build file in some cases; stored builds are compared with what
// the stub server answers; start entries go through one XML list that is read, changed and written
// back. The tests depend on order: answers are put into g_server before the call that asks for
// them, and the request log is cleared before a call that must ask nothing.
std::filesystem::path marker(const char* build) {
  return g_root / "common/application/stage" / build / "x86/app/main/de/dark/installed.txt";
}

// The marker lies under the build name as passed, even for "LATEST", while the build file holds
// the resolved build: "LATEST" with 2026-01-01.0001.001 cached writes that number. Without a
// cached build, or for a word such as "beta", no build file appears.
TEST_F(install_tree, RegisterInstalledWritesTheMarkerAndADigitBuild) {
  const std::filesystem::path build_file = g_root / "common/install/yod_build_x86.txt";
  struct row {
    const char* build;
    const char* cached;  // the latest build the department already knows, or null
    const char* written;  // the platform build file afterwards, or null when none
  };
  const row rows[] = {
      {"2026-12-16.0042.007", nullptr, "2026-12-16.0042.007"},
      {"LATEST", "2026-01-01.0001.001", "2026-01-01.0001.001"},
      {"Latest", nullptr, nullptr},
      {"beta", nullptr, nullptr},
  };
  for (const row& r : rows) {
    // A build file left by an earlier row would make the rows that expect none fail.
    std::filesystem::remove_all(g_root / "common");
    // A new department for each row keeps the build cached for "LATEST" from resolving "Latest" in
    // the next one.
    test_install department(&sys);
    if (r.cached != nullptr) {
      g_server.answers["https://installer-api.zelq.invalid/yodignition/query?node=build&version=stage"] = r.cached;
      department.get_latest_build("stage");
    }
    // Filling the cache went through the stub, so its request is dropped here; whatever is logged
    // afterwards comes from register_installed.
    g_server.requests.clear();
    department.register_installed(r.build, "application", "app/main", "de", "dark");
    EXPECT_TRUE(std::filesystem::exists(marker(r.build))) << r.build;
    EXPECT_TRUE(g_server.requests.empty()) << "\"latest\" is resolved from what is cached";
    if (r.written != nullptr) EXPECT_EQ(read_file(build_file), r.written) << r.build;
    else EXPECT_FALSE(std::filesystem::exists(build_file)) << r.build;
    EXPECT_TRUE(department.is_installed("stage", r.build, "application", "app/main", "de", "dark"));
  }
}

TEST_F(install_tree, BuildFilesAreComparedWithTheServersBuild) {
  test_install department(&sys);
  const std::string url = "https://stage.zelq.invalid/api/yodignition/zelq_get_build?authnone";
  department.set_build("2026-12-16.0042.007");
  // The second stored build differs from the server's answer, so mixing up the two build files
  // would show in the checks below.
  department.set_zelq_build("old");
  EXPECT_EQ(read_file(g_root / "root/appdata/x86/build.txt"), "2026-12-16.0042.007");
  g_server.answers[url] = "2026-12-16.0042.007";
  EXPECT_TRUE(department.is_build_current());
  EXPECT_TRUE(department.get_build_current());
  EXPECT_FALSE(department.is_zelq_build_current());
  g_server.failing = true;
  EXPECT_FALSE(department.is_build_current()) << "no answer is no current build";
  EXPECT_FALSE(department.get_build_current());
  std::filesystem::remove(g_root / "root/appdata/x86/build.txt");
  g_server.failing = false;
  g_server.answers[url] = "";
  EXPECT_FALSE(department.is_build_current()) << "an empty answer never equals a missing file";
}

TEST_F(install_tree, StartEntriesAreAddedOnceAndRemovedOnce) {
  test_install department(&sys);
  const std::filesystem::path list = g_root / "data/yod_start.xml";
  EXPECT_TRUE(department.add_start_entry("application", "app/main"));
  EXPECT_TRUE(department.add_start_entry("service", "app/clock"));
  // The time stamp reveals a rewrite with identical content, which comparing the text would miss.
  const auto written = std::filesystem::last_write_time(list);
  const std::string text = read_file(list);
  EXPECT_NE(text.find("<yod>"), std::string::npos) << text;
  EXPECT_NE(text.find("<start type=\"application\" id=\"app/main\""), std::string::npos) << text;
  EXPECT_FALSE(department.add_start_entry("application", "app/main"));
  EXPECT_EQ(read_file(list), text);
  EXPECT_FALSE(department.remove_start_entry("application", "app/other"));
  EXPECT_EQ(std::filesystem::last_write_time(list), written);
  EXPECT_TRUE(department.remove_start_entry("application", "app/main"));
  const std::string after = read_file(list);
  EXPECT_EQ(after.find("app/main"), std::string::npos) << after;
  EXPECT_NE(after.find("app/clock"), std::string::npos) << after;
}

TEST_F(install_tree, AnUnreadableStartListIsNeverRewritten) {
  test_install department(&sys);
  const std::filesystem::path list = g_root / "data/yod_start.xml";
  // Both texts still contain a whole app/clock entry. Treating the unparsable list as empty and
  // saving it would lose that entry, so the add must fail and leave the bytes alone.
  for (const std::string& damaged : {std::string("<yod><start type=\"service\" id=\"app/clock\"/><start type="),
                                    std::string("<!DOCTYPE<yod><start type=\"service\" id=\"app/clock\"/></yod>")}) {
    write_file(list, damaged);
    EXPECT_FALSE(department.add_start_entry("application", "app/main")) << damaged;
    EXPECT_EQ(read_file(list), damaged);
  }
  // A folder in the list's place cannot be read at all.
  std::filesystem::remove(list);
  // The damaged file has to be removed first, since a directory cannot be created where a regular
  // file stands.
  std::filesystem::create_directories(list);
  EXPECT_FALSE(department.add_start_entry("application", "app/main"));
  EXPECT_TRUE(std::filesystem::is_directory(list));
}

// Two department objects share one list file, so a lock held inside a single object would not
// protect it. An unguarded read, change and write would drop entries of the other thread and leave
// fewer than 20 + 20 = 40.
TEST_F(install_tree, StartEntriesFromTwoThreadsAreAllKept) {
  test_install first(&sys);
  test_install second(&sys);
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) first.add_start_entry("a", std::to_string(i).c_str());
  });
  // The type "b" keeps these ids apart from the other thread's: the same numbers under "a" are
  // different entries, not duplicates.
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) second.add_start_entry("b", std::to_string(i).c_str());
  });
  a.join();
  b.join();
  const std::string text = read_file(g_root / "data/yod_start.xml");
  int entries = 0;
  for (std::size_t at = text.find("<start"); at != std::string::npos; at = text.find("<start", at + 1)) ++entries;
  EXPECT_EQ(entries, 40) << text;
}

}  // namespace
