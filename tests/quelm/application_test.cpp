// The lowest layer's application: identity texts, string tables, back-end names and the
// single-instance mutexes, within one process and across two.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "multithreading/process_command_line.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "filesystem/path.h"
#include "platform/user/window.h"
#include "quelm/application.h"
#include "tests/support/planted_fifo.h"

namespace {

TEST(QuelmApplication, APlainApplicationIsAnApplicationAndNotASystem) {
  quelm::application app;
  EXPECT_TRUE(app.is_application());
  EXPECT_FALSE(app.is_system());
  EXPECT_FALSE(app.is_session());
  EXPECT_EQ(app.get_app(), &app);
  // Each request flag starts at 1, not 0, in a new application.
  for (auto& flag : app.request_flags) EXPECT_EQ(flag.load(), 1);
}

TEST(QuelmApplication, NamesDerivedFromTheIds) {
  quelm::application app;
  app.app_id = "app/dorv/a-b";
  // Slashes and hyphens both become underscores, so app/dorv/a-b gives app_dorv_a_b, which is also
  // the file name expected next.
  EXPECT_STREQ(app.get_executable_title().c_str(), "app_dorv_a_b");
  // Beside the running program.
  EXPECT_EQ(std::filesystem::path(app.get_executable_path().c_str()),
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "app_dorv_a_b.exe");
  app.app_name = "zelq.core::main:x";
  // The token is a stored field, so it has to be prepared again after app_name changes. A dot and
  // a single colon become "_" and a double colon "-"; taking single colons first would turn "::"
  // into "__".
  app.prepare_app_name_token();
  EXPECT_STREQ(app.app_name_token.c_str(), "zelq_core-main_x");
  app.app_name = "folder/tool.main.exe";
  // The title loses the folder and everything from the first dot on: folder/tool.main.exe gives
  // tool, not tool.main.
  EXPECT_STREQ(app.get_app_name_title().c_str(), "tool");
  app.app_name = "saver";
  // Only the local id is given on the command line, so the local id name ends in 7 while the
  // global one ends in an empty id.
  app.command_line_properties()["local_mutex_id"] = var(string("7"));
  EXPECT_STREQ(app.get_local_mutex_name().c_str(), "Local\\zelq_application_local_mutex:saver");
  EXPECT_STREQ(app.get_local_id_mutex_name().c_str(), "Local\\zelq_application_local_mutex:saver, id:7");
  EXPECT_STREQ(app.get_global_mutex_name().c_str(), "Global\\zelq_application_global_mutex:saver");
  EXPECT_STREQ(app.get_global_id_mutex_name().c_str(), "Global\\zelq_application_global_mutex:saver, id:");
}

TEST(QuelmApplication, AKeyNamesItsTableAndTheFixedTableOfAnIdIsAskedFirst) {
  quelm::application app;
  app.set_string("", "hello", "Hello");
  app.set_string("", ":open", "Whole key");
  app.set_string("menu", "open", "Open");
  app.set_string("menu", "close", "Close (loaded)");
  // The last argument puts this string in the fixed table of "menu". From then on the loaded
  // strings of "menu" are not asked, so "menu:open" fails although it was set above.
  app.set_string("menu", "close", "Close", true);
  const struct {
    const char* key;
    bool found;
    const char* text;
  } cases[] = {
      {"hello", true, "Hello"},
      {":open", true, "Whole key"},  // a colon at the start belongs to the string id
      {"menu:close", true, "Close"},  // the fixed table of "menu" answers...
      {"menu:open", false, ""},       // ...also when it lacks the string
      {"other:hello", false, ""},
  };
  // A failed lookup must leave the output alone, which the text "untouched" makes visible.
  // "other:hello" fails too: a key that names a table does not fall back to the table with the
  // empty name.
  for (const auto& c : cases) {
    string out("untouched");
    EXPECT_EQ(app.load_string_by_key(out, c.key, true), c.found) << c.key;
    EXPECT_STREQ(out.c_str(), c.found ? c.text : "untouched") << c.key;
  }
}

// ---- back-end names from the configuration folder ---------------------------------------------

struct config_folder : ::testing::Test {
  // Points the configuration folder at a temporary one for each test, so the user's own settings
  // are neither read nor changed.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied at once, since the pointer from getenv may no longer be valid after
    // setenv.
    saved = old != nullptr ? old : "";
    had = old != nullptr;
    // The process id keeps test programs running at the same time out of each other's folders.
    root = std::filesystem::temp_directory_path() / ("quelm_config_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(root / "zelq/system/config/system");
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  // Puts the environment back before the folder is removed, so later tests do not look into a
  // folder that is gone.
  void TearDown() override {
    if (had) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
  }
  // Replaces the whole content of one settings file. The folder must exist already, since a file
  // stream does not create it; SetUp sees to that.
  void write(const char* name, const std::string& content) {
    std::ofstream(root / "zelq/system/config/system" / name, std::ios::binary) << content;
  }
  std::filesystem::path root;
  std::string saved;
  // An unset variable and an empty one are both saved as "", so this tells TearDown whether to
  // restore the variable or to unset it.
  bool had = false;
};

TEST_F(config_folder, TheDrawingBackEndIsTheFilesFirstWordWithoutItsLineEnd) {
  quelm::application app;
  // No file has been written yet, so this is the default name.
  EXPECT_STREQ(app.get_draw2d_library().c_str(), "draw2d_gdiplus");
  const struct {
    const char* content;
    const char* library;
  } cases[] = {
      {"gdiplus\n", "draw2d_gdiplus"}, {"cairo", "draw2d_cairo"},   {"", "draw2d_gdiplus"},
      {"  \r\n", "draw2d_gdiplus"},    {" skia \r\nx", "draw2d_skia"},
  };
  // One application object serves all the rows, so the name has to follow the file on every call;
  // a name remembered from the first call would fail at "cairo".
  for (const auto& c : cases) {
    write("draw2d.txt", c.content);
    EXPECT_STREQ(app.get_draw2d_library().c_str(), c.library) << '"' << c.content << '"';
  }
  write("audio.txt", "alsa\n");
  EXPECT_STREQ(app.get_audio_library().c_str(), "audio_alsa");
  // No file was written for the mixer, so it keeps its default although the audio library beside
  // it was chosen.
  EXPECT_STREQ(app.get_audio_mixer_library().c_str(), "audio_mixer_mmsystem");
}

TEST_F(config_folder, AFifoInPlaceOfABackEndFileGivesTheDefaultAtOnce) {
  quelm::application app;
  // Opening a FIFO for reading normally blocks until a writer opens the other end, so a reader
  // that simply opened the path would hang here.
  test_support::planted_fifo draw2d((root / "zelq/system/config/system/draw2d.txt").string());
  EXPECT_STREQ(app.get_draw2d_library().c_str(), "draw2d_gdiplus");
  EXPECT_FALSE(draw2d.released());
}

// ---- single instance ----------------------------------------------------------------------

struct probe : quelm::application {
  explicit probe(const char* name, quelm::e_exclusive_instance policy) {
    app_name = name;
    exclusive_instance = policy;
  }
  int conflicts = 0;
  // The answer comes back through check_exclusive's handled argument: true for a local conflict,
  // false for the others. It does not let the instance run; the check still returns false.
  bool on_exclusive_instance_conflict(quelm::e_exclusive_instance kind) override {
    ++conflicts;
    return kind == quelm::exclusive_instance_local;
  }
};

// Adds the process id, so test programs running side by side do not see each other's mutexes as
// conflicts.
std::string unique_name(const char* what) { return std::string(what) + std::to_string(GetCurrentProcessId()); }

TEST(QuelmExclusive, PoliciesInOneProcess) {
  const std::string name = unique_name("quelm_exclusive_");
  probe first(name.c_str(), quelm::exclusive_instance_local);
  bool handled = false;
  ASSERT_TRUE(first.check_exclusive(handled));
  EXPECT_NE(first.get_local_mutex(), nullptr);
  // The local policy makes the global mutex as well, which is why the probe with the global policy
  // below meets a conflict.
  EXPECT_NE(first.get_global_mutex(), nullptr);
  // Without a policy the mutexes are made and the answer is yes whoever holds them.
  probe none(name.c_str(), quelm::exclusive_instance_none);
  EXPECT_TRUE(none.check_exclusive(handled));
  EXPECT_EQ(none.conflicts, 0);
  probe local(name.c_str(), quelm::exclusive_instance_local);
  // handled is set to the opposite of the expected answer before each conflict, so the check
  // passes only if check_exclusive really writes it.
  handled = false;
  EXPECT_FALSE(local.check_exclusive(handled));
  EXPECT_TRUE(handled);
  EXPECT_NE(local.get_local_mutex(), nullptr);  // kept: only the id policy gives back on a conflict
  probe global(name.c_str(), quelm::exclusive_instance_global);
  handled = true;
  EXPECT_FALSE(global.check_exclusive(handled));
  EXPECT_FALSE(handled);
  // A named mutex lives as long as someone holds a handle to it. The refused probes may still have
  // theirs, so every probe gives back before the name is tried again.
  first.release_exclusive();
  none.release_exclusive();
  local.release_exclusive();
  global.release_exclusive();
  probe again(name.c_str(), quelm::exclusive_instance_global);
  EXPECT_TRUE(again.check_exclusive(handled));
}

TEST(QuelmExclusive, ALocalIdConflictGivesBackEveryMutex) {
  const std::string name = unique_name("quelm_exclusive_id_");
  probe first(name.c_str(), quelm::exclusive_instance_local_id);
  bool handled = false;
  ASSERT_TRUE(first.check_exclusive(handled));
  probe second(name.c_str(), quelm::exclusive_instance_local_id);
  EXPECT_FALSE(second.check_exclusive(handled));
  // All of them are gone after the conflict, unlike under the local policy, so a refused instance
  // does not keep the names alive for the first one.
  EXPECT_EQ(second.get_local_mutex(), nullptr);
  EXPECT_EQ(second.get_global_mutex(), nullptr);
  EXPECT_EQ(second.local_id_mutex.get(), nullptr);
}

// The child side of the two-process test: answers 3 when another instance holds the name.
TEST(QuelmExclusiveChild, CheckAndAnswer) {
  const char* name = std::getenv("QUELM_EXCLUSIVE_CHILD");
  // In a normal run of the test program the variable is missing and this case has nothing to do.
  if (name == nullptr) GTEST_SKIP() << "run by QuelmExclusive.AnotherProcessHoldingTheNameIsAConflict";
  probe child(name, quelm::exclusive_instance_local);
  bool handled = false;
  // Ends at once with the answer as the exit code, before GoogleTest can report a code of its own:
  // 0 when the name was free, 3 on a conflict.
  std::_Exit(child.check_exclusive(handled) ? 0 : 3);
}

// Runs the child case in a new process and returns its exit code: 0 or 3 from the child, 999 if
// the code could not be read, 1000 plus the error if the process did not start.
DWORD run_child(const std::string& name) {
  process::install_command_line_splitter();
  ::setenv("QUELM_EXCLUSIVE_CHILD", name.c_str(), 1);
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  // CreateProcessW may write into the command line, so it needs a buffer that can be changed. The
  // quotes keep a program path with spaces in one piece.
  std::u16string command;
  for (char c : "\"" + program + "\" --gtest_filter=QuelmExclusiveChild.CheckAndAnswer") command += char16_t(c);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &info);
  // Read straight after the call, before another call can replace the error.
  const DWORD error = GetLastError();
  ::unsetenv("QUELM_EXCLUSIVE_CHILD");
  if (!started) return 1000 + error;
  // The wait is limited to a minute, so a child that hangs fails the test instead of stopping the
  // whole run.
  WaitForSingleObject(info.hProcess, 60000);
  DWORD code = 999;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return code;
}

TEST(QuelmExclusive, AnotherProcessHoldingTheNameIsAConflict) {
  const std::string name = unique_name("quelm_exclusive_two_");
  {
    // The inner block ends the holder's life before the second child runs, so the two answers
    // differ only in whether the name is held.
    probe holder(name.c_str(), quelm::exclusive_instance_local);
    bool handled = false;
    ASSERT_TRUE(holder.check_exclusive(handled));
    EXPECT_EQ(run_child(name), 3u);
  }
  // Given back when the holder ends: the next instance runs.
  EXPECT_EQ(run_child(name), 0u);
}

// ---- the second instance under a debugger ------------------------------------------------------

std::string g_boxes;
// Stands in for the message box: it notes caption, text and type on one line and answers OK at
// once, so the child does not wait for a user.
int note_box(HWND, const char* text, const char* caption, UINT type) {
  g_boxes += std::string(caption) + "|" + text + "|" + std::to_string(type) + "\n";
  return IDOK;
}

struct second_instance : quelm::application {
  explicit second_instance(const char* name) {
    app_id = name;
    app_name = name;
    exclusive_instance = quelm::exclusive_instance_local;
  }
  // The running instance cannot be asked: the conflict stays unhandled.
  bool on_exclusive_instance_conflict(quelm::e_exclusive_instance) override { return false; }
};

// The child side: a second instance starts, and what it showed is written to the result file.
TEST(QuelmDebuggedChild, SecondInstanceStarts) {
  const char* name = std::getenv("QUELM_DEBUGGED_CHILD");
  const char* result = std::getenv("QUELM_DEBUGGED_RESULT");
  if (name == nullptr || result == nullptr) {
    GTEST_SKIP() << "run by QuelmExclusive.UnderADebuggerTheSecondInstanceSaysSo";
  }
  // The hook must be in place before the application starts, or the message would not be recorded.
  platform::set_message_box_hook(&note_box);
  second_instance child(name);
  const bool started = child.initialize_application();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before _Exit, which runs no destructors.
  std::ofstream(result) << (started ? "started\n" : "refused\n") << g_boxes;
  std::_Exit(0);
}

// Runs the test program's child case, traced by this process (as a debugger attaches) or not.
std::string run_second_instance(const std::string& name, bool traced) {
  const std::string result = std::filesystem::temp_directory_path() / ("quelm_debugged_" + name);
  // Removes a leftover from an earlier run, so a child that writes nothing gives an empty text and
  // not an old result.
  std::filesystem::remove(result);
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=QuelmDebuggedChild.SecondInstanceStarts";
  ::setenv("QUELM_DEBUGGED_CHILD", name.c_str(), 1);
  ::setenv("QUELM_DEBUGGED_RESULT", result.c_str(), 1);
  const pid_t child = fork();
  if (child == 0) {
    // After this request the kernel stops the child with SIGTRAP when execl succeeds, and it stays
    // stopped until the parent continues it. It must come before execl, so that the new program is
    // traced from its start.
    if (traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(program.c_str(), program.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. It keeps the forked copy from running on through the parent's
    // tests.
    _exit(127);
  }
  ::unsetenv("QUELM_DEBUGGED_CHILD");
  ::unsetenv("QUELM_DEBUGGED_RESULT");
  if (child < 0) return "no child";
  int status = 0;
  for (;;) {
    // An untraced child is reported only when it ends, so the loop leaves here on the first pass.
    // A traced one is reported at each stop as well.
    if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    // Stopped for the tracer: let it go on, handing on every signal but the tracer's own.
    const int signal = WSTOPSIG(status);
    // The SIGTRAP from execl is replaced by 0, because delivering it would kill the child. Other
    // signals are passed on, so the child behaves as it would without a tracer.
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal == SIGTRAP ? 0 : signal)));
  }
  // Read only after the child has ended, when the file can no longer change.
  std::ifstream in(result);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(result);
  return text;
}

TEST(QuelmExclusive, UnderADebuggerTheSecondInstanceSaysSo) {
  const std::string name = unique_name("quelm_debugged_");
  probe holder(name.c_str(), quelm::exclusive_instance_local);
  bool handled = false;
  ASSERT_TRUE(holder.check_exclusive(handled));
  // The first line is the child's verdict, the second the noted box: the caption is the
  // application's name, then the text, then the box type.
  EXPECT_EQ(run_second_instance(name, true),
            "refused\n" + name + "|Another instance of \"" + name +
                "\" is already running (and some exclusivity policy is active).|64\n");
  // Without a debugger the refusal is silent.
  EXPECT_EQ(run_second_instance(name, false), "refused\n");
}

}  // namespace
