// Where the installer is looked for: beside a loaded browser plug-in module, whose full path is
// folded by text alone, else in the install tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "filesystem/dir_locations.h"
#include "install_fixture.h"
#include "platform/kernel/kernel_full_path.h"

namespace install_test {
namespace {

// Checks path folding by GetFullPathNameA and, resting on absolute module paths, where an install
// department looks for its installer. full_path wraps the call for the table test and turns both
// failure forms, a zero and a length that does not fit the buffer, into "<failed>", so neither can
// pass for a path. The installer test uses a department without path overrides and steers it
// through its list of plug-in module names.
std::string full_path(const char* name) {
  char buffer[512];
  const DWORD length = GetFullPathNameA(name, sizeof buffer, buffer, nullptr);
  return length == 0 || length >= sizeof buffer ? std::string("<failed>") : std::string(buffer, length);
}

TEST(FullPathName, FoldsTheTextWithoutAskingTheFileSystem) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // For the root folder the prefix is empty, so that adding "/file" does not give "//file"; the
  // "." case restores the single slash.
  const std::string here = std::string(cwd) == "/" ? "" : cwd;
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c", "/a/b/c"},
      {"/../..", "/"},
      {"/a/b/", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/none-such/x", "/none-such/x"},
      {"rel/../file", here + "/file"},
      {".", here.empty() ? "/" : here},
  };
  for (const auto& c : cases) EXPECT_EQ(full_path(c.in), c.out) << c.in;
}

TEST(FullPathName, ShortBuffersAndBadNames) {
  char small[4] = "xyz";
  // A buffer too small returns the needed size including the zero: "/a/bcd" has 6 characters, so
  // 7. A successful call returns the length without it, as in the 6 below.
  EXPECT_EQ(GetFullPathNameA("/a/bcd", sizeof small, small, nullptr), 7u) << "the size with the zero";
  EXPECT_STREQ(small, "xyz") << "nothing written into a buffer too small";
  EXPECT_EQ(GetFullPathNameA("/a/bcd", 0, nullptr, nullptr), 7u);

  char buffer[64];
  LPSTR file_part = buffer;
  ASSERT_EQ(GetFullPathNameA("/a/./bcd", sizeof buffer, buffer, &file_part), 6u);
  // The folded text is "/a/bcd", so the name starts at offset 3, not at its offset in the input.
  EXPECT_EQ(file_part, buffer + 3);
  ASSERT_EQ(GetFullPathNameA("/a/", sizeof buffer, buffer, &file_part), 3u);
  EXPECT_EQ(file_part, nullptr) << "a folder has no file part";

  for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
    // Cleared on each pass, so the error left by the first bad name cannot satisfy the check for
    // the second.
    SetLastError(0);
    EXPECT_EQ(GetFullPathNameA(bad, sizeof buffer, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
}

struct plain_install : ::install::install {
  explicit plain_install(quelm::application* app) : object(app), quelm::department(app), ::install::install(app) {}
};

TEST(InstallerPath, IsBesideALoadedBrowserPluginModuleElseInTheInstallTree) {
  quelm::system sys;
  plain_install department(&sys);
  // No module of this name is loaded, so the search falls through to the install tree.
  department.m_browser_plugin_modules = {"libnpzelq-none-such.so"};
  EXPECT_EQ(std::string(department.default_installer_path().c_str()),
            std::string(dir::app_install_exe(department.get_platform()).c_str()));

  // The C library stands for a plug-in: it is loaded in every process.
  department.m_browser_plugin_modules = {"libnpzelq-none-such.so", "libc.so.6"};
  const std::filesystem::path found = department.default_installer_path().c_str();
  EXPECT_EQ(found.filename(), "app.install.exe");
  EXPECT_TRUE(found.is_absolute()) << found;
  // The folder is identified by the C library lying in it, as its location differs between
  // systems.
  EXPECT_TRUE(std::filesystem::exists(found.parent_path() / "libc.so.6")) << found;
}

}  // namespace
}  // namespace install_test
