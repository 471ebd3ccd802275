// The registry's file store and Key: typed values in UTF-8 under the user's config folder, kept
// across a restart of the process and whole after a writer is killed mid-write.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "os/windows/registry.h"
#include "text/string_convert.h"

namespace {

// False when the variable is not set, which is the case in an ordinary run.
bool child_mode(const char* wanted) {
  string mode;
  return str::get_environment_variable(mode, "ZELQ_REGISTRY_CHILD") && mode == wanted;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leaving home empty also keeps TearDown from deleting the folder, which still belongs to the
    // parent.
    if (child_mode("read")) return;  // the parent's folder, from the environment
    // The process id in the name keeps test runs at the same time out of each other's folder.
    home = std::filesystem::temp_directory_path() / ("zelq_registry_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    if (!home.empty()) std::filesystem::remove_all(home);
  }
  std::filesystem::path home;
};

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }


TEST_F(Registry, TypedValuesRoundTrip) {
  // The last argument asks for the key to be created; with false, as further down, a missing key
  // leaves the handle null.
  windows::registry::Key key(HKEY_CURRENT_USER, "Software\\Zelq\\Test", true);
  ASSERT_NE(key.handle(), nullptr);
  EXPECT_TRUE(key.set_string("name", "caf\xC3\xA9 \"quoted\"\ttab\nline"));
  // An empty name stands for the key's default value; reading it below with a null name must find
  // the same one.
  EXPECT_TRUE(key.set_string("", ""));
  EXPECT_TRUE(key.set_dword("count", 0xFFFFFFFFu));
  // The length is given because the first byte is zero and would end a C string.
  memory bytes("\x00\x01\xFF", 3);
  EXPECT_TRUE(key.set_binary("blob", bytes));

  // Keys and value names are found whatever their ASCII case.
  windows::registry::Key again(HKEY_CURRENT_USER, "SOFTWARE\\zelq\\TEST", false);
  ASSERT_NE(again.handle(), nullptr);
  string text;
  EXPECT_TRUE(again.get_string("NAME", text));
  EXPECT_STREQ(text.c_str(), "caf\xC3\xA9 \"quoted\"\ttab\nline");
  EXPECT_TRUE(again.get_string(nullptr, text));
  EXPECT_STREQ(text.c_str(), "");
  uint32 count = 0;
  EXPECT_TRUE(again.get_dword("count", count));
  EXPECT_EQ(count, 0xFFFFFFFFu);
  EXPECT_FALSE(again.get_string("count", text)) << "only REG_SZ reads as a string";
  EXPECT_FALSE(again.get_dword("name", count));
  memory read_back;
  EXPECT_TRUE(again.get_binary("blob", read_back));
  ASSERT_EQ(read_back.get_size(), 3u);
  EXPECT_EQ(read_back.get_data()[2], 0xFF);

  // An empty string is two zero bytes in UTF-16.
  DWORD type = 0, size = 0;
  // With no data buffer the call only reports type and size.
  EXPECT_EQ(RegQueryValueExW(again.handle(), u"", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, 2u);

  // REG_EXPAND_SZ is not a plain string.
  const char16_t expand[] = u"%HOME%";
  // sizeof counts the terminator too: seven units of two bytes, 14 in all.
  EXPECT_EQ(RegSetValueExW(again.handle(), u"x", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand), 0);
  EXPECT_FALSE(again.get_string("x", text));

  string_array<> names;
  // Five values: name, the default one, count, blob and x.
  EXPECT_EQ(again.get_value_names(names), 5);
  EXPECT_TRUE(again.delete_value("x"));
  EXPECT_FALSE(again.delete_value("x"));
  again.close();
  // Closing twice is allowed; the second call finds no handle, and reads after it fail instead of
  // reaching a closed key.
  again.close();
  EXPECT_EQ(again.handle(), nullptr);
  EXPECT_FALSE(again.get_string("name", text));
  // The folders keep the spelling the key was created with, although it was last opened in other
  // letter case.
  EXPECT_TRUE(std::filesystem::exists(home / "zelq/registry/HKEY_CURRENT_USER/Software/Zelq/Test/.values"));
}

TEST_F(Registry, DeleteTreeRemovesEveryChild) {
  // Top and Top\b are not made by themselves; they come into being with the keys below them.
  for (const char* sub : {"Top\\a", "Top\\b\\deep", "Top\\c"}) {
    windows::registry::Key made(HKEY_CURRENT_USER, sub, true);
    EXPECT_TRUE(made.set_dword("v", 1));
  }
  windows::registry::Key top(HKEY_CURRENT_USER, "Top", false);
  string_array<> names;
  // Only direct children count: a, b and c, but not deep.
  EXPECT_EQ(top.get_subkey_names(names), 3);
  EXPECT_FALSE(top.delete_key()) << "a key with subkeys stays";
  top.close();
  EXPECT_EQ(windows::registry_delete_tree(HKEY_CURRENT_USER, "Top"), 0);
  windows::registry::Key gone(HKEY_CURRENT_USER, "Top", false);
  EXPECT_EQ(gone.handle(), nullptr);
}

TEST_F(Registry, ValuesSurviveARestartAndAKilledWriter) {
  {
    windows::registry::Key key(HKEY_LOCAL_MACHINE, "Software\\Zelq", true);
    ASSERT_TRUE(key.set_string("kept", "before restart"));
  }
  // A writer killed at any moment leaves either the old or the new file, never a torn one.
  for (int round = 0; round < 5; ++round) {
    // The forked child writes in an endless loop and ends only by the signal, so it does not
    // return into the test framework and run the remaining tests twice.
    const pid_t child = fork();
    if (child == 0) {
      windows::registry::Key key(HKEY_LOCAL_MACHINE, "Software\\Zelq", true);
      std::string big(20000, 'x');
      for (int i = 0;; ++i) key.set_string("churn", (big + std::to_string(i)).c_str());
    }
    // Waits of 30, 90, 150, 210 and 270 ms make the kill hit the writer at different points of its
    // work.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 60 * round));
    kill(child, SIGKILL);
    // The dead writer is collected before the next round, so two of them do not overlap.
    waitpid(child, nullptr, 0);
  }
  {
    // The killed writers changed the same key from other processes, and this one must still find
    // the value it set itself.
    windows::registry::Key key(HKEY_LOCAL_MACHINE, "Software\\Zelq", false);
    string value;
    EXPECT_TRUE(key.get_string("kept", value)) << "in this process";
  }
  // A newly started program has nothing of the registry in memory, so what it reads must come from
  // the files.
  const std::string command = "ZELQ_REGISTRY_CHILD=read XDG_CONFIG_HOME='" + home.string() + "' '" + self_path() +
                              "' --gtest_filter=Registry.ChildReadsWhatTheParentWrote >'" + (home / "child.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(home / "child.log");
  // The exit status of the inner run decides; its log is printed only on failure.
  EXPECT_EQ(status, 0) << std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

TEST_F(Registry, ChildReadsWhatTheParentWrote) {
  if (!child_mode("read")) GTEST_SKIP() << "run by ValuesSurviveARestartAndAKilledWriter";
  string value;
  windows::registry::Key key(HKEY_LOCAL_MACHINE, "Software\\Zelq", false);
  ASSERT_TRUE(key.get_string("kept", value));
  EXPECT_STREQ(value.c_str(), "before restart");
  // The churned value, when a writer got that far, is one whole write.
  if (key.get_string("churn", value)) {
    // A whole write is 20000 letters and at least one digit, so 20000 or fewer means that part of
    // it is missing.
    ASSERT_GT(value.get_length(), 20000);
    EXPECT_EQ(std::string(value.c_str(), 20000), std::string(20000, 'x'));
  }
}

}  // namespace
