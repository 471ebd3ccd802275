// The directory configuration: the time and seed folders it may name, what it ignores, and the
// folder service answering with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/directory_configuration.h"

namespace stdfs = std::filesystem;

namespace {

TEST(directory_configuration, ReadsItsTwoFoldersFromTheRightRootOnly) {
  struct row {
    const char* text;
    bool read;
    const char* time;
    const char* pelmora;
  };
  // The root name must match exactly, case included, or read() returns false and both folders stay
  // empty. With the right root, a folder that is not named stays empty and the read still
  // succeeds.
  const row rows[] = {
      {"<directory_configuration><time>/t/time</time><pelmora>/t/seed</pelmora></directory_configuration>", true,
       "/t/time", "/t/seed"},
      {"<directory_configuration><time>/t/time</time></directory_configuration>", true, "/t/time", ""},
      {"<directory_configuration/>", true, "", ""},
      {"<other><time>/t/time</time></other>", false, "", ""},  // another root: the defaults stay
      {"<Directory_Configuration><time>/t/time</time></Directory_Configuration>", false, "", ""},
      {"", false, "", ""},
      {"not xml at all", false, "", ""},
  };
  for (const auto& r : rows) {
    // A new object for each row, so values from an earlier row cannot pass for defaults.
    file::dir::directory_configuration c;
    EXPECT_EQ(c.read(r.text), r.read) << r.text;
    EXPECT_STREQ(c.m_time.c_str(), r.time) << r.text;
    EXPECT_STREQ(c.m_pelmora.c_str(), r.pelmora) << r.text;
  }
}

// Points the service at the test's own file. The override is not in force while the base
// constructor runs, so the service can read that file only after construction. As the most derived
// class, this one has to initialize the virtual base object itself.
class configured_dirs : public file::dir::system {
public:
  explicit configured_dirs(std::string at) : object(nullptr), m_at(std::move(at)) {}
  file::path directory_configuration_path() override { return file::path(string(m_at.c_str())); }
  std::string m_at;
};

TEST(directory_configuration, TheFolderServiceTakesItsFoldersOrKeepsTheDefaults) {
  const stdfs::path root = stdfs::temp_directory_path() / ("zelq-dirconf-" + std::to_string(getpid()));
  stdfs::remove_all(root);
  stdfs::create_directories(root);
  const std::string file = (root / "directory.xml").string();

  // The file does not exist yet, so both folders come from the defaults, each under a different
  // root.
  configured_dirs missing(file);
  EXPECT_STREQ(missing.time().c_str(), (missing.configured_root() / "time").c_str());
  EXPECT_STREQ(missing.seed_folder().c_str(), (missing.install_root() / "net/pelmora").c_str());

  std::ofstream(file) << "<directory_configuration><time>/srv/t</time></directory_configuration>";
  configured_dirs present(file);
  EXPECT_STREQ(present.time().c_str(), "/srv/t");
  // Each folder falls back on its own: the file names a time folder but no seed folder.
  EXPECT_STREQ(present.seed_folder().c_str(), (present.install_root() / "net/pelmora").c_str());

  // Read again by initialize: a wrong root brings the defaults back.
  std::ofstream(file) << "<settings><time>/srv/t</time></settings>";
  // The service already holds /srv/t from the first read, so initialize has to drop that value and
  // not just ignore the bad file.
  present.initialize();
  EXPECT_STREQ(present.time().c_str(), (present.configured_root() / "time").c_str());
  stdfs::remove_all(root);
}

}  // namespace
