// Process, module and account operations against a real child (sleep) and the real password
// database; the file-length, installer and browser-path tasks on files the test makes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "os/windows/file_operations.h"
#include "os/windows/process.h"
#include "os/windows/process_operations.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_sync.h"
#include "quelm/application.h"

namespace {

namespace fs = std::filesystem;

// A child that has become `sleep` (its executable read back), ended when the test ends.
struct sleeping_child {
  sleeping_child() {
    // The unpiped form of create is enough here, since the tests only look at the child from
    // outside.
    started = child.create("sleep 30", false, nullptr, 50);
    // A successful create does not mean the child has already become sleep; until then its
    // executable can still read as another program. The loop polls at most 500 times 10 ms, about
    // 5 s. Running out of tries leaves started true, so a late child shows up in the path checks
    // of the test instead.
    for (int i = 0; started && i < 500 && platform::process_executable_path(child.m_process_id) != sleep_path; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~sleeping_child() { child.terminate(); }
  // Declared as a member with an initializer, so it is set before the constructor body compares
  // against it.
  const std::string sleep_path = sleep_binary();
  // Paths are compared as exact strings, so links are resolved first: where /bin links to usr/bin,
  // both folders give the same /usr/bin/sleep. The error_code overload makes a missing file move
  // on to the next folder instead of throwing.
  static std::string sleep_binary() {
    for (const char* folder : {"/usr/bin", "/bin"}) {
      std::error_code error;
      const fs::path found = fs::canonical(fs::path(folder) / "sleep", error);
      if (!error) return found.string();
    }
    return {};
  }
  windows::process child;
  bool started = false;
};

// The C library's file as this process maps it.
std::string mapped_libc() {
  // The columns before the path in a maps line (addresses, permissions, offset, device, inode)
  // hold no slash, so the first slash starts the path. A line ending in "08:01 1234
  // /usr/lib/libc.so.6" gives "/usr/lib/libc.so.6".
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    // The slash inside the search text ties the match to the start of a file name, so a library
    // whose name merely ends in libc.so.6 does not count.
    if (slash != std::string::npos && line.find("/libc.so.6") != std::string::npos) return line.substr(slash);
  }
  return {};
}

// One child serves the whole test: it is looked up by id, by handle, by path and by module, and is
// ended only at the bottom, where the handle opened near the top must notice.
TEST(ProcessOperations, ARunningChildsPathModulesAndEntry) {
  sleeping_child sleeper;
  ASSERT_TRUE(sleeper.started);
  const uint32 pid = sleeper.child.m_process_id;
  const std::string exe = sleeper.sleep_path;
  EXPECT_STREQ(windows::get_process_path(pid).c_str(), exe.c_str());
  EXPECT_STREQ(windows::get_process_module_file_name_by_id(pid).c_str(), exe.c_str());

  // This handle is separate from the one in sleeper.child and stays open until the end, so the
  // last wait can still see the process finish after terminate.
  HANDLE query = windows::open_process_for_query(pid);
  ASSERT_NE(query, nullptr);
  EXPECT_STREQ(windows::get_process_module_file_name(query).c_str(), exe.c_str());
  // Both start as a non-null marker, so reading null afterwards proves that the call wrote them.
  HICON large = reinterpret_cast<HICON>(1), small = reinterpret_cast<HICON>(1);
  windows::extract_process_icons(&large, query, &small);
  EXPECT_EQ(large, nullptr) << "a program carries no icons here";
  EXPECT_EQ(small, nullptr);
  // A time-out of 0 only polls: the answer is WAIT_TIMEOUT as long as the child runs.
  EXPECT_EQ(WaitForSingleObject(query, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the handle waits for the process";

  array<uint32> ids;
  windows::get_processes_by_path(exe.c_str(), ids, true);
  bool found = false;
  // Other sleep processes may be running on the machine, so the test looks for its own id and does
  // not expect a count.
  for (int i = 0; i < ids.get_size(); ++i) found = found || ids[i] == pid;
  EXPECT_TRUE(found);
  // The array still holds the ids of the call before, so a size of 0 also shows that a search
  // without matches empties it.
  windows::get_processes_by_path((exe + "-not").c_str(), ids, false);
  EXPECT_EQ(ids.get_size(), 0);

  array<PROCESSENTRY32> entries;
  // The return value is a status with 0 for success, not the number of entries.
  EXPECT_EQ(windows::enumerate_processes(entries), 0);
  bool listed = false;
  for (int i = 0; i < entries.get_size(); ++i) {
    if (entries[i].th32ProcessID != pid) continue;
    listed = true;
    // The child was started directly by this process, without a shell between them, so its parent
    // is the test itself.
    EXPECT_EQ(entries[i].th32ParentProcessID, static_cast<DWORD>(getpid()));
    // The entry carries the bare file name, unlike the full path the calls above return.
    EXPECT_STREQ(entries[i].szExeFile, "sleep");
    EXPECT_EQ(entries[i].cntThreads, 1u);
  }
  EXPECT_TRUE(listed);

  const std::string libc = mapped_libc();
  // An empty path would make the module searches below meaningless, so the test stops here.
  ASSERT_FALSE(libc.empty());
  string_array<> modules;
  ASSERT_TRUE(windows::get_process_module_names(modules, pid));
  // More than one module is needed: the executable at index 0 and at least the C library that the
  // sleep program shares with this test.
  ASSERT_GT(modules.get_size(), 1);
  EXPECT_STREQ(modules[0].c_str(), exe.c_str()) << "the executable first";
  EXPECT_TRUE(modules.contains_ci(libc.c_str()));
  string_array<> names;
  names.add("LIBC.so.6");
  EXPECT_TRUE(windows::process_has_module(pid, names)) << "module names compare without case";
  string_array<> absent;
  absent.add("libnothing.so");
  EXPECT_FALSE(windows::process_has_module(pid, absent));
  string main_path;
  EXPECT_TRUE(windows::process_has_module_path(main_path, pid, libc.c_str()));
  EXPECT_STREQ(main_path.c_str(), exe.c_str());
  // The file name matches a loaded module but the folder does not, so this shows that the whole
  // path counts.
  EXPECT_FALSE(windows::process_has_module_path(main_path, pid, "/nowhere/libc.so.6"));
  string_array<> paths;
  array<uint32> with;
  // The two arrays run in parallel: paths[i] is the main executable of the process with id
  // with[i].
  windows::get_processes_with_module(paths, with, libc.c_str());
  // The flag is still true from the search by path and has to be cleared, or this check could not
  // fail.
  found = false;
  for (int i = 0; i < with.get_size(); ++i) found = found || (with[i] == pid && paths[i] == exe.c_str());
  EXPECT_TRUE(found);

  // The destructor of sleeper calls terminate once more after this, so terminate has to bear a
  // child that is already gone.
  sleeper.child.terminate();
  EXPECT_EQ(WaitForSingleObject(query, 10000), WAIT_OBJECT_0) << "signalled when the process has ended";
  CloseHandle(query);
}

TEST(ProcessOperations, AProcessThatIsNoneAnswersNothing) {
  // This is 2147483632, far above the largest process id Linux hands out (4194304), so no process
  // can carry it.
  const uint32 none = 0x7FFFFFF0u;
  EXPECT_EQ(windows::open_process_for_query(none), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(windows::get_process_path(none).is_empty());
  EXPECT_TRUE(windows::get_process_module_file_name_by_id(none).is_empty());
  string_array<> modules;
  EXPECT_FALSE(windows::get_process_module_names(modules, none));
  string main_path;
  EXPECT_FALSE(windows::process_has_module_path(main_path, none, "/lib/x"));
  HICON untouched = reinterpret_cast<HICON>(1);
  // The same variable is passed for both icons, so a write to either of them would show.
  windows::extract_process_icons(&untouched, nullptr, &untouched);
  EXPECT_EQ(untouched, reinterpret_cast<HICON>(1)) << "nothing for a null handle";
}

// Of three names only the first may be loaded: the second is in the excluded list, the third
// begins with the given prefix. The null checks also rely on nothing else in the test process
// having loaded those two libraries.
TEST(ProcessOperations, LoadModulesSkipsTheExcludedAndThePrefixed) {
  string_array<> names, excluded;
  for (const char* name : {"libacl.so.1", "libattr.so.1", "libjansson.so.4"}) names.add(name);
  excluded.add("LIBATTR.so.1");
  // Skipped names do not count as failures, so the call still answers true.
  EXPECT_TRUE(windows::load_modules(excluded, names, "libjans"));
  EXPECT_NE(GetModuleHandleA("libacl.so.1"), nullptr);
  EXPECT_EQ(GetModuleHandleA("libattr.so.1"), nullptr) << "excluded (names compare without case)";
  EXPECT_EQ(GetModuleHandleA("libjansson.so.4"), nullptr) << "it starts with the prefix";
}

TEST(ProcessOperations, AccountsAndTheTokensUser) {
  PSID sid = nullptr;
  ASSERT_TRUE(windows::lookup_account_sid(nullptr, "nobody", &sid));
  ASSERT_NE(sid, nullptr);
  EXPECT_TRUE(IsValidSid(sid));
  // A SID has 8 bytes of header (revision, count, six bytes of authority) and 4 for each
  // sub-authority: 8 + 2 * 4 = 16.
  EXPECT_EQ(GetLengthSid(sid), 16u);
  const auto* record = static_cast<const SID*>(sid);
  // The authority is stored with its highest byte first, so a small number sits in the last of the
  // six bytes.
  EXPECT_EQ(record->IdentifierAuthority.Value[5], 22) << "the Unix-user authority";
  DWORD sub[2];
  // SubAuthority is declared with a single element although more follow in memory, so the two
  // values are copied out instead of being indexed past the declared end.
  std::memcpy(sub, record->SubAuthority, sizeof sub);
  // The first sub-authority marks a user and the second is the user id, so nobody reads as
  // S-1-22-1-65534.
  EXPECT_EQ(sub[0], 1u);
  EXPECT_EQ(sub[1], 65534u);
  // The caller owns the SID and returns it to the process heap.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, sid));
  // A marker again: a failed lookup has to set the pointer to null, so a caller cannot go on to
  // free a stale one.
  sid = reinterpret_cast<PSID>(1);
  EXPECT_FALSE(windows::lookup_account_sid(nullptr, "no-such-user-here", &sid));
  EXPECT_EQ(sid, nullptr);
  EXPECT_FALSE(windows::lookup_account_sid("another-machine", "nobody", &sid)) << "no remote accounts";

  // The buffer is read as a TOKEN_USER, which begins with a pointer, hence the alignment to 8.
  alignas(8) unsigned char buffer[76];
  ASSERT_TRUE(windows::get_token_user(buffer));
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer);
  DWORD own[2];
  std::memcpy(own, static_cast<const SID*>(user->User.Sid)->SubAuthority, sizeof own);
  // The token stands for the effective user, which differs from the real one in a set-user-id
  // program.
  EXPECT_EQ(own[1], static_cast<DWORD>(geteuid()));
}

// Gives each test a fresh folder of its own under /tmp and removes it with its contents
// afterwards.
struct FileLengths : ::testing::Test {
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a literal.
    char pattern[] = "/tmp/file_lengths_XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(FileLengths, ByHandleStreamAndDescriptor) {
  const fs::path file = dir / "f.bin";
  { std::ofstream(file) << "0123456789"; }
  // Read only: setting the length it already has must not touch the file, any other length fails.
  HANDLE reader = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(windows::set_file_length(reader, 10));
  EXPECT_FALSE(windows::set_file_length(reader, 4));
  EXPECT_TRUE(windows::close_handle(reader));
  EXPECT_FALSE(windows::close_handle(reader)) << "a closed handle";
  HANDLE writer = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The length is 4294967299; cut down to 32 bits it would be 3, so the size check below catches a
  // lost upper half.
  EXPECT_TRUE(windows::set_file_length(writer, (uint64{1} << 32) + 3));
  EXPECT_EQ(fs::file_size(file), (uint64{1} << 32) + 3) << "past 4 GiB";
  EXPECT_TRUE(windows::set_file_length(writer, 4));
  EXPECT_EQ(fs::file_size(file), 4u);
  EXPECT_TRUE(windows::close_handle(writer));

  // Mode r+ keeps the contents, so the stream starts on the 4 bytes left by the handle; w would
  // have emptied the file.
  std::FILE* stream = std::fopen(file.c_str(), "r+");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(windows::set_stream_length(stream, 2));
  EXPECT_EQ(fs::file_size(file), 2u);
  const int fd = fileno(stream);
  EXPECT_TRUE(windows::set_descriptor_length(fd, 7));
  EXPECT_EQ(fs::file_size(file), 7u);
  // This variant returns 0 or an error number, not a bool, so 0 means success here.
  EXPECT_EQ(windows::set_descriptor_length_64(fd, 1), 0);
  EXPECT_EQ(windows::set_descriptor_length_64(fd, -1), EINVAL);
  EXPECT_FALSE(windows::set_descriptor_length(-1, 1));
  std::fclose(stream);
  // The size is still 1, so neither refused call changed the file and closing the stream wrote
  // nothing back.
  EXPECT_EQ(fs::file_size(file), 1u);
}

TEST_F(FileLengths, TheInstallerRunsWithTheApplicationsIdAndTheExtraParameters) {
  // Installers of our own under a program folder of the test's: each writes its folder and arguments.
  for (const char* bits : {"x64", "x86"}) {
    const fs::path folder = dir / "zelq/a_yod" / bits;
    fs::create_directories(folder);
    // The bits and the output path are fixed when the script is written, while $(pwd) and $* are
    // filled in when it runs. The stream is a temporary that closes at the end of this statement;
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream(folder / "a_yod.exe") << "#!/bin/sh\necho \"$(pwd) " << bits << " $*\" > " << (dir / bits).string() << "\n";
    fs::permissions(folder / "a_yod.exe", fs::perms::owner_all);
  }
  const char* before = std::getenv("PROGRAMFILES(X86)");
  // The value is copied because setenv may invalidate the pointer getenv returned; later that
  // pointer serves only to tell an unset variable from an empty one.
  const std::string kept = before != nullptr ? before : "";
  setenv("PROGRAMFILES(X86)", dir.c_str(), 1);
  quelm::system app;
  EXPECT_TRUE(windows::start_installer("skiplets", &app, "", 64));
  EXPECT_TRUE(windows::start_installer("skiplets", &app, "quiet=1", 32));
  // start_installer does not wait for the script, so the result is polled for up to 1000 times 10
  // ms, about 10 s. The shell creates the file before echo fills it, so an empty line means try
  // again.
  const auto line_of = [&](const char* bits) {
    std::string line;
    for (int i = 0; i < 1000 && line.empty(); ++i) {
      std::ifstream in(dir / bits);
      std::getline(in, line);
      if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return line;
  };
  // The script prints its working folder first, so this also shows that it was started in the
  // folder it lies in. Its arguments are a colon and app=skiplets; an empty extra parameter adds
  // nothing after them.
  EXPECT_EQ(line_of("x64"), (dir / "zelq/a_yod/x64").string() + " x64 : app=skiplets");
  EXPECT_EQ(line_of("x86"), (dir / "zelq/a_yod/x86").string() + " x86 : app=skiplets quiet=1");
  if (before != nullptr) {
    setenv("PROGRAMFILES(X86)", kept.c_str(), 1);
  } else {
    unsetenv("PROGRAMFILES(X86)");
  }
}

TEST_F(FileLengths, ThePluginContainerBesideTheFirefoxOnThePath) {
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "lib/firefox");
  std::ofstream(dir / "lib/firefox/firefox") << "#!/bin/sh\n";
  fs::permissions(dir / "lib/firefox/firefox", fs::perms::owner_all);
  // The link on the PATH leads to another folder, so looking for the container beside the link in
  // bin would find nothing.
  fs::create_symlink(dir / "lib/firefox/firefox", dir / "bin/firefox");
  const char* before = std::getenv("PATH");
  const std::string kept = before != nullptr ? before : "";
  // PATH is replaced, not extended, so a Firefox installed on the machine cannot be found instead.
  setenv("PATH", (dir / "bin").c_str(), 1);
  EXPECT_TRUE(windows::get_firefox_plugin_container_path().is_empty()) << "no container beside it";
  std::ofstream(dir / "lib/firefox/plugin-container") << "x";
  // The second call sees the file made since the first, so an empty answer must not be remembered.
  // The expected path is the resolved one, beside the target of the link.
  EXPECT_STREQ(windows::get_firefox_plugin_container_path().c_str(),
               (fs::canonical(dir) / "lib/firefox/plugin-container").c_str());
  setenv("PATH", kept.c_str(), 1);
}

}  // namespace
