// The operating-system interface's own answers: shortcut files resolved from their desktop entry,
// and the image-of-the-day list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "os/os.h"
#include "os/windows/os.h"

namespace {

// Checks how resolve_shortcut reads desktop entries and which addresses list_system_wallpapers
// builds. The fixture gives a shortcut test a temporary folder, put writes an entry there and
// returns its path, and the test compares the target, folder and arguments that come back. The
// wallpaper test needs no files: it fixes the image server through an override and reads the
// resulting list.
class ShortcutFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/zelq_base_os_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
  std::string put(const std::string& name, const std::string& text) {
    const std::string path = root + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. Binary mode keeps the \r\n of the second row as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string root;
};

TEST_F(ShortcutFiles, TheDesktopEntryNamesTheTargetInAnyLetterCase) {
  quelm::os base;
  struct row {
    const char* name;
    const char* text;
    bool resolved;
    const char* target;
    // An entry's Path wins, as "/work" does for dir.desktop. Otherwise it is the target up to its
    // last slash: "/usr/bin/tool" gives "/usr/bin".
    const char* folder;
    // Field codes such as %U are dropped, while an argument with a blank keeps its quotes.
    const char* arguments;
  } rows[] = {
      {"tool.DESKTOP", "exec=/usr/bin/tool\n", true, "/usr/bin/tool", "/usr/bin", ""},
      {"app.desktop",
       "[Desktop Entry]\r\nName=App\r\nExec=\"/opt/my app/run\" --flag %U \"two words\"\r\n[Desktop Action New]\r\n"
       "Exec=/wrong\r\n",
       true, "/opt/my app/run", "/opt/my app", "--flag \"two words\""},
      {"site.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.invalid/\n", true, "https://example.invalid/",
       "https://example.invalid", ""},
      {"dir.desktop", "[Desktop Entry]\nExec=run\nPath=/work\n", true, "run", "/work", ""},
      {"other.desktop", "[Other]\nExec=/not/main\n", false, "", "", ""},
      {"empty.desktop", "", false, "", "", ""},
  };
  for (const row& r : rows) {
    string target, folder, arguments;
    const std::string path = put(r.name, r.text);
    EXPECT_EQ(base.resolve_shortcut(target, folder, arguments, path.c_str(), nullptr), r.resolved) << r.name;
    if (!r.resolved) continue;
    EXPECT_STREQ(target.c_str(), r.target) << r.name;
    EXPECT_STREQ(folder.c_str(), r.folder) << r.name;
    EXPECT_STREQ(arguments.c_str(), r.arguments) << r.name;
  }
  // Any other file is its own target, and does not resolve.
  string target, folder, arguments;
  EXPECT_FALSE(base.resolve_shortcut(target, folder, arguments, "/srv/data/file.txt", nullptr));
  EXPECT_STREQ(target.c_str(), "/srv/data/file.txt");
  EXPECT_STREQ(folder.c_str(), "/srv/data");
  // The platform's service resolves desktop entries the same way.
  windows::os platform;
  // The strings still hold the previous call's results, so this call has to overwrite the target.
  const std::string upper = put("UPPER.Desktop", "[Desktop Entry]\nExec=/usr/bin/upper %f\n");
  EXPECT_TRUE(platform.resolve_shortcut(target, folder, arguments, upper.c_str(), nullptr));
  EXPECT_STREQ(target.c_str(), "/usr/bin/upper");
}

class image_server_os : public quelm::os {
public:
  string get_image_server() override { return "img.example.invalid"; }
};

TEST(BaseOs, TheImageOfTheDayListNamesTheFivePicturesOverHttps) {
  image_server_os base;
  quelm::wallpaper_list list;
  EXPECT_TRUE(base.list_system_wallpapers(list, true));
  ASSERT_EQ(list.m_images.get_size(), 5);
  const char* names[] = {"bambu1.jpg", "bambu2.jpg", "bambu3.jpg", "bambu33.png", "bambu4.jpg"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(list.m_images[i].c_str(), (std::string("https://img.example.invalid/image/cc/zelqdorv/bkimageoftheday/common/") +
                                            names[i] + "?sessid=noauth").c_str());
  }
}

}  // namespace
