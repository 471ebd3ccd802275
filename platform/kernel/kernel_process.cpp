// Child processes on posix_spawn with an argument vector, each watched by a reaper thread that
// signals the process handle (a manual-reset event of the waitable core) when waitpid sees the end;
// pipes on pipe2 as file handles.
#include "platform/kernel/kernel_process.h"

#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/kernel/kernel_sync.h"

// Starts programs and hands back handles that can be waited on, asked for an exit code, ended or
// given another priority, with pipe, user name and /proc queries beside them. CreateProcessA and
// CreateProcessW bring their text to one form, split the command line and pass a single request to
// spawn, which publishes a record and starts a detached thread for it. That thread and the handle
// functions share the records under table_lock. A process opened by id has no record, just a pidfd
// waitable and its id. A command line can be used once a splitter has been set.
extern char** environ;

namespace {

// The pid and event are set before the record is published and stay as they are, so they may be
// read without the lock. The other four fields change under table_lock while the reaper and the
// callers both hold the record.
struct process_record {
  pid_t pid = 0;
  HANDLE event = nullptr;
  bool exited = false;
  DWORD exit_code = STILL_ACTIVE;
  bool terminated = false;
  DWORD terminate_code = 0;
};

// Made on first use and not destroyed, because detached reaper threads may still take it while
// static objects are torn down at exit. The mutex is not recursive, so find_process has to return
// before its caller takes the lock.
std::mutex& table_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Keyed by the process handle, which is the record's event handle.
std::unordered_map<HANDLE, std::shared_ptr<process_record>>& process_table() {
  static auto* table = new std::unordered_map<HANDLE, std::shared_ptr<process_record>>;
  return *table;
}

// Handles of processes opened by id (OpenProcess): waitables over a pidfd, keyed by the handle.
std::unordered_map<HANDLE, DWORD>& opened_table() {
  static auto* table = new std::unordered_map<HANDLE, DWORD>;
  return *table;
}

// Null until set_command_line_splitter is called. It is atomic because it is read and written
// without table_lock.
std::atomic<platform::command_line_splitter> g_splitter{nullptr};

BOOL process_fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The shared pointer keeps the record alive even if another thread closes the handle right after
// the lookup. Gives null for a handle opened by id, since those are in the other table.
std::shared_ptr<process_record> find_process(HANDLE handle) {
  std::lock_guard guard(table_lock());
  auto it = process_table().find(handle);
  return it == process_table().end() ? nullptr : it->second;
}

// ---- text -------------------------------------------------------------------------------------

std::string utf8_of(const char16_t* text, std::size_t length) { return platform::utf8_of_utf16(text, length); }
std::string utf8_of(const char16_t* text) { return platform::utf8_of_utf16(text); }

// Decodes UTF-8 up to the terminating zero, and null gives an empty string. A sequence cut short
// becomes U+FFFD and decoding goes on.
std::u16string utf16_of(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    char32_t c = *p;
    int more = 0;
    if (c >= 0xF0 && c < 0xF8) {
      c &= 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      more = 1;
    } else if (c >= 0x80) {
      // A continuation byte with no lead byte before it stands for no character, so it is replaced
      // on its own.
      c = 0xFFFD;
    }
    ++p;
    for (; more > 0; --more) {
      // The offending byte is not consumed and is read again as the start of the next character.
      // The terminating zero also fails this test, so a sequence cut off at the end does not run
      // past the string.
      if ((*p & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 * 64 + 0x29 gives
      // 0xE9.
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper part 0x3D
      // gives D83D and whose lower ten bits 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// ---- program lookup ---------------------------------------------------------------------------

bool is_executable_file(const std::string& path) {
  struct stat info {};
  // The regular-file test is needed because folders usually carry the execute permission too and
  // would pass access alone.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name without '/' is looked for along PATH only; a path is taken as it stands. Empty when
// nothing runnable is found (the error is then set).
std::string find_program(const std::string& name) {
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  if (name.find('/') != std::string::npos) {
    // A path that does not exist reports the error of stat, while one that exists but cannot be
    // run reports access denied.
    if (is_executable_file(name)) return name;
    struct stat info {};
    SetLastError(::stat(name.c_str(), &info) != 0 ? platform::win32_error_from_errno(errno)
                                                   : ERROR_ACCESS_DENIED);
    return {};
  }
  const char* path = std::getenv("PATH");
  // An unset PATH and an empty one are treated alike and fall back to the fixed list.
  const std::string search = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = search.find(':', start);
    // Entries that do not start with '/' are passed over as well: with PATH "bin::/opt/bin" just
    // /opt/bin is looked at.
    const std::string folder = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry would mean the current folder, which is never searched.
    if (!folder.empty() && folder[0] == '/') {
      const std::string candidate = folder + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return {};
}

// ---- environment blocks -----------------------------------------------------------------------

std::vector<std::string> environment_of(const void* block, bool wide) {
  // A block is a row of zero-terminated strings closed by an empty one: "A=1", "B=2" and an extra
  // zero give two entries. Wide entries are converted to UTF-8, narrow ones are copied byte for
  // byte.
  std::vector<std::string> entries;
  if (wide) {
    const auto* p = static_cast<const char16_t*>(block);
    while (*p != 0) {
      std::size_t n = 0;
      while (p[n] != 0) ++n;
      entries.push_back(utf8_of(p, n));
      p += n + 1;
    }
  } else {
    const auto* p = static_cast<const char*>(block);
    while (*p != 0) {
      entries.emplace_back(p);
      p += entries.back().size() + 1;
    }
  }
  return entries;
}

// ---- reaping ----------------------------------------------------------------------------------

DWORD exit_code_of(int status) {
  // A normal exit gives its status, 0 to 255. An end by signal gives 128 plus the signal number,
  // as shells do, so SIGKILL (9) reads as 137.
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return 0;
}

// Runs on its own detached thread, one for each child, and holds its own reference to the record,
// so closing the process handle does not take the record away from it.
void reap(std::shared_ptr<process_record> record) {
  // Waits for the end without reaping, so that the pid stays ours until the record says it ended
  // under the table lock (TerminateProcess never signals a reused pid).
  siginfo_t info{};
  int waited;
  do {
    waited = ::waitid(P_PID, static_cast<id_t>(record->pid), &info, WEXITED | WNOWAIT);
  } while (waited < 0 && errno == EINTR);
  std::lock_guard guard(table_lock());
  int status = 0;
  pid_t got;
  do {
    // The wait above has already seen the end, so this call collects the status without a long
    // wait while the lock is held. The pid may be reused by the system from here on.
    got = ::waitpid(record->pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  record->exited = true;
  if (record->terminated) {
    // The code given to TerminateProcess wins, since the status itself would just show the
    // SIGKILL.
    record->exit_code = record->terminate_code;
  } else {
    record->exit_code = got == record->pid ? exit_code_of(status) : 0;
    // A child that ends on its own with the code that means "running" would never look ended.
    if (record->exit_code == STILL_ACTIVE) record->exit_code = STILL_ACTIVE + 1;
  }
  // Fails harmlessly when the handle was closed first (handles are never reused).
  SetEvent(record->event);
}

// ---- spawning ---------------------------------------------------------------------------------

struct spawn_request {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  // Kept apart from the list because an empty block is a valid request for an empty environment,
  // whereas false hands the child the environment of this process.
  bool own_environment = false;
  std::string folder;
  bool std_handles = false;
  HANDLE std_handle[3] = {nullptr, nullptr, nullptr};
  DWORD flags = 0;
};

// Checks the request, describes the child's set-up in actions and attributes, starts it and hands
// it to a reaper. Set-up errors gather in one variable, so that later steps are skipped and the
// clean-up runs in one place.
BOOL spawn(spawn_request& request, LPPROCESS_INFORMATION information) {
  // posix_spawn starts the child running and no thread handle is returned that could resume it, so
  // a suspended start is refused before anything is made.
  if ((request.flags & CREATE_SUSPENDED) != 0) return process_fail(ERROR_NOT_SUPPORTED);
  const std::string program = find_program(request.program);
  if (program.empty()) return FALSE;
  if (!request.folder.empty()) {
    struct stat info {};
    // Tested ahead of the spawn so that a bad folder gives ERROR_DIRECTORY, not an errno from the
    // spawn that could be taken for a missing program.
    if (::stat(request.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return process_fail(ERROR_DIRECTORY);
  }
  int std_fd[3] = {-1, -1, -1};
  if (request.std_handles) {
    for (int i = 0; i < 3; ++i) {
      HANDLE h = request.std_handle[i];
      // A standard handle that was not given keeps -1 and is opened on /dev/null in the child
      // further down.
      if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
      std_fd[i] = platform::file_handle_fd(h);
      if (std_fd[i] < 0) return process_fail(ERROR_INVALID_HANDLE);
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return process_fail(ERROR_NOT_ENOUGH_MEMORY);
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return process_fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  int error = 0;
  if (request.std_handles) {
    // Every target descriptor is set from a duplicate made first, above all three handles, so
    // that one handle serving as two standard handles, sitting at 0..2 already, or lying where
    // another one is parked, survives the order of the dups.
    const int parked = std::max({std_fd[0], std_fd[1], std_fd[2], 2}) + 1;
    // With input on descriptor 0 and one handle on 5 for both output and error, parked is 6. This
    // pass copies 0 to 6 and 5 to 7 and 8; the next one brings 6, 7 and 8 down to 0, 1 and 2.
    for (int i = 0; i < 3 && error == 0; ++i) {
      if (std_fd[i] >= 0) {
        error = posix_spawn_file_actions_adddup2(&actions, std_fd[i], parked + i);
      }
    }
    for (int i = 0; i < 3 && error == 0; ++i) {
      if (std_fd[i] >= 0) {
        // The copy made by dup2 does not carry close-on-exec, which is how a pipe end from
        // CreatePipe reaches the child although its own descriptor is closed there. The parked
        // copy is closed so that it does not hold the pipe open.
        error = posix_spawn_file_actions_adddup2(&actions, parked + i, i);
        if (error == 0) error = posix_spawn_file_actions_addclose(&actions, parked + i);
      } else {
        error = posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
      }
    }
  }
  if (error == 0 && !request.folder.empty()) {
    error = posix_spawn_file_actions_addchdir_np(&actions, request.folder.c_str());
  }
  // A group of its own, and the signal state of a fresh program.
  sigset_t none, all_default;
  // A blocked mask and ignored signals both survive exec. The empty mask unblocks everything, and
  // the listed signals go back to their default action even if this process ignores them.
  sigemptyset(&none);
  sigemptyset(&all_default);
  sigaddset(&all_default, SIGPIPE);
  sigaddset(&all_default, SIGINT);
  sigaddset(&all_default, SIGTERM);
  sigaddset(&all_default, SIGCHLD);
  // Group 0 means a new group numbered like the child's pid. TerminateProcess relies on that when
  // it signals the negative pid to reach the child's own children too.
  if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all_default);
  if (error == 0) {
    error = posix_spawnattr_setflags(&attributes,
                                     POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  std::vector<char*> argv;
  // The vector points into the strings of the request, which therefore must not change or go away
  // before posix_spawn has returned.
  for (auto& argument : request.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (request.own_environment) {
    for (auto& entry : request.environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  auto record = std::make_shared<process_record>();
  // Manual reset, so the handle stays signalled after the end and lets through every later wait as
  // well.
  record->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (record->event == nullptr) error = ENOMEM;

  pid_t pid = 0;
  if (error == 0) {
    // The table lock keeps the reaper from reporting before the record is published.
    std::lock_guard guard(table_lock());
    // posix_spawn returns its error code as the result, so error is taken from here and not from
    // errno.
    error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                        request.own_environment ? envp.data() : environ);
    if (error == 0) {
      record->pid = pid;
      process_table().emplace(record->event, record);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    if (record->event != nullptr) CloseHandle(record->event);
    SetLastError(error == ENOEXEC ? ERROR_BAD_EXE_FORMAT : platform::win32_error_from_errno(error));
    return FALSE;
  }
  try {
    // Copies the shared pointer into the thread. Nothing joins it; it ends by itself once the
    // child has ended.
    std::thread(reap, record).detach();
  } catch (...) {
    // Without a reaper the child would never be seen to end: stop it and reap it here.
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    {
      std::lock_guard guard(table_lock());
      process_table().erase(record->event);
    }
    CloseHandle(record->event);
    return process_fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (information != nullptr) {
    information->hProcess = record->event;
    // There is no handle for the child's first thread, so callers get null. On Linux that thread
    // has the same id as the process, which is why the pid serves for both ids.
    information->hThread = nullptr;
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
  } else {
    // Nobody receives the handle, so it is closed here. The child keeps running and the reaper
    // still collects it.
    CloseHandle(record->event);
  }
  return TRUE;
}

// Splits the command line; the first argument is the program unless an application name is given.
bool split_arguments(const char16_t* line, std::vector<std::string>& arguments) {
  // Read once, so that both passes below use the same function even if another thread sets a
  // different one in between.
  platform::command_line_splitter splitter = g_splitter.load();
  if (splitter == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  int count = 0;
  int characters = 0;
  // The first pass has no buffers and just measures; the second fills vectors of the measured
  // sizes. Each vector has one element to spare, so data() points to real storage even for a count
  // of zero.
  splitter(line, nullptr, nullptr, count, characters);
  std::vector<char16_t*> argv(static_cast<std::size_t>(count) + 1);
  std::vector<char16_t> buffer(static_cast<std::size_t>(characters) + 1);
  splitter(line, argv.data(), buffer.data(), count, characters);
  // The count includes the closing null entry, which is left out: a count of 3 gives two
  // arguments.
  for (int i = 0; i + 1 < count; ++i) arguments.push_back(utf8_of(argv[static_cast<std::size_t>(i)]));
  return true;
}

// Shared by the narrow and wide calls, which differ in the type of the startup structure. Turns
// the parameters into one request; an application name takes precedence over the first argument as
// the program to run.
template <typename C>
BOOL create_process(const std::string& application, const std::u16string* command_line, bool has_line, DWORD flags,
                    LPVOID environment, const std::string& folder, startup_info_of<C>* startup,
                    LPPROCESS_INFORMATION information, bool wide_environment) {
  // At least one of the two must name a program. A line that is present but empty passes here and
  // is judged after the split.
  if (!has_line && application.empty()) return process_fail(ERROR_INVALID_PARAMETER);
  spawn_request request;
  if (has_line && !split_arguments(command_line->c_str(), request.arguments)) return FALSE;
  if (!application.empty()) {
    request.program = application;
    // The program given apart still runs under the first argument of the line, as on Windows.
    if (request.arguments.empty()) request.arguments.push_back(application);
  } else {
    // Without an application name the first argument is the program, so an empty one leaves
    // nothing to look up.
    if (request.arguments.empty() || request.arguments[0].empty()) return process_fail(ERROR_FILE_NOT_FOUND);
    request.program = request.arguments[0];
  }
  if (environment != nullptr) {
    request.own_environment = true;
    request.environment = environment_of(environment, wide_environment);
  }
  request.folder = folder;
  request.flags = flags;
  // The three handles are read only under this flag; without it the child gets the standard
  // descriptors of this process.
  if (startup != nullptr && (startup->dwFlags & STARTF_USESTDHANDLES) != 0) {
    request.std_handles = true;
    request.std_handle[0] = startup->hStdInput;
    request.std_handle[1] = startup->hStdOutput;
    request.std_handle[2] = startup->hStdError;
  }
  return spawn(request, information);
}

}  // namespace

// The security attributes and the inherit flag are accepted and ignored. The command line is
// copied first, so the caller's buffer is not written to.
BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    STARTUPINFOW* startup_info, LPPROCESS_INFORMATION process_information) {
  std::u16string line;
  if (command_line != nullptr) line = command_line;
  return create_process(utf8_of(application_name), &line, command_line != nullptr, creation_flags, environment,
                        utf8_of(current_directory), startup_info, process_information,
                        (creation_flags & CREATE_UNICODE_ENVIRONMENT) != 0);
}

// The command line is widened because the splitter takes UTF-16, while the application name and
// the folder are passed on byte for byte.
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                    STARTUPINFOA* startup_info, LPPROCESS_INFORMATION process_information) {
  const std::u16string line = utf16_of(command_line);
  return create_process(std::string(application_name != nullptr ? application_name : ""), &line,
                        command_line != nullptr, creation_flags, environment,
                        std::string(current_directory != nullptr ? current_directory : ""), startup_info,
                        process_information, (creation_flags & CREATE_UNICODE_ENVIRONMENT) != 0);
}

// Works for handles from CreateProcess; one from OpenProcess has no record and fails as invalid.
// While the child runs the call succeeds and gives STILL_ACTIVE.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  auto record = find_process(process);
  if (record == nullptr) return process_fail(ERROR_INVALID_HANDLE);
  if (exit_code == nullptr) return process_fail(ERROR_NOACCESS);
  std::lock_guard guard(table_lock());
  *exit_code = record->exited ? record->exit_code : STILL_ACTIVE;
  return TRUE;
}

namespace {
// A process opened by id is signalled through its pidfd, so an id reused since the open is never
// hit. Only that process ends: it is not our child, and its group is not ours to end.
BOOL terminate_opened_process(HANDLE process) {
  {
    std::lock_guard guard(table_lock());
    if (opened_table().find(process) == opened_table().end()) return process_fail(ERROR_INVALID_HANDLE);
  }
  // The descriptor is the pidfd that OpenProcess wrapped. It still belongs to the handle and must
  // not be closed here.
  const int fd = platform::fd_of_waitable(process);
  if (fd < 0) return process_fail(ERROR_INVALID_HANDLE);
  if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) {
    // ESRCH: it has ended already, as TerminateProcess answers for an ended process.
    return process_fail(errno == ESRCH ? ERROR_ACCESS_DENIED : platform::win32_error_from_errno(errno));
  }
  return TRUE;
}
}  // namespace

// Ends a child started here together with its process group, or passes on to the pidfd route when
// the handle has no record. It does not wait: the exit code shows once the reaper has run.
BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto record = find_process(process);
  if (record == nullptr) return terminate_opened_process(process);
  std::lock_guard guard(table_lock());
  // The pid stays ours (unreaped) until the reaper has marked the record, under this lock.
  if (record->exited) return process_fail(ERROR_ACCESS_DENIED);
  // The first call decides the exit code: ending a process with 5 and then again with 9, before it
  // is reaped, reports 5.
  if (!record->terminated) {
    record->terminated = true;
    record->terminate_code = exit_code;
  }
  // The group goes first, so that the child's own children end as well. If the group cannot be
  // signalled, the child alone is tried.
  if (::kill(-record->pid, SIGKILL) != 0 && ::kill(record->pid, SIGKILL) != 0) {
    return platform::set_last_error_from_errno(), FALSE;
  }
  return TRUE;
}

// Looks among the started processes first and then among those opened by id. It gives 0 for other
// handles, which pid_of_process_handle uses as its sign of failure.
DWORD GetProcessId(HANDLE process) {
  auto record = find_process(process);
  if (record == nullptr) {
    std::lock_guard guard(table_lock());
    auto opened = opened_table().find(process);
    if (opened != opened_table().end()) return opened->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(record->pid);
}

// The access rights asked for are ignored. The handle is signalled when the process ends, because
// a pidfd becomes readable at that moment.
HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
  // An id of 0 or above INT_MAX is refused first, since as a pid it would be zero or negative and
  // kill would then address a whole group.
  if (process_id == 0 || process_id > static_cast<DWORD>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const pid_t pid = static_cast<pid_t>(process_id);
  // Signal 0 delivers nothing and just tests whether this user may signal the process, so one that
  // belongs to somebody else is refused here.
  if (::kill(pid, 0) != 0) {
    // The system answers an id no process has as a bad parameter.
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    // The process can end between the probe and this call, so ESRCH is answered here in the same
    // way.
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : platform::win32_error_from_errno(errno));
    return nullptr;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  HANDLE handle = platform::make_fd_waitable(fd);
  if (handle == nullptr) {
    ::close(fd);
    return nullptr;
  }
  try {
    std::lock_guard guard(table_lock());
    opened_table().emplace(handle, process_id);
  } catch (...) {
    // The handle owns the descriptor from here on, so closing the handle is enough and a separate
    // close would hit the descriptor twice.
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return handle;
}

namespace {

// Gives one nice value for each class, the lower the more favoured. GetPriorityClass uses the same
// values as band limits, so a change here has to be made there too.
bool nice_of_class(DWORD priority_class, int& nice) {
  switch (priority_class) {
    case IDLE_PRIORITY_CLASS: nice = 19; return true;
    case BELOW_NORMAL_PRIORITY_CLASS: nice = 10; return true;
    case NORMAL_PRIORITY_CLASS: nice = 0; return true;
    case ABOVE_NORMAL_PRIORITY_CLASS: nice = -5; return true;
    case HIGH_PRIORITY_CLASS: nice = -10; return true;
    case REALTIME_PRIORITY_CLASS: nice = -20; return true;
    default: return false;
  }
}

pid_t pid_of_process_handle(HANDLE process) {
  // The handle for the current process is compared first, as it stands for this process without an
  // entry in either table.
  if (process == GetCurrentProcess()) return ::getpid();
  const DWORD pid = GetProcessId(process);
  return pid == 0 ? 0 : static_cast<pid_t>(pid);
}

// The process's thread ids, its main thread first.
std::vector<pid_t> tasks_of(pid_t pid) {
  // The main thread is put in before the folder is read, so the list is not empty even when /proc
  // cannot be opened. SetPriorityClass depends on it coming first.
  std::vector<pid_t> tasks{pid};
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long tid = std::strtol(entry->d_name, &end, 10);
      // Names that are not whole numbers, such as "." and "..", are dropped, and so is the main
      // thread, which is in the list already.
      if (end != entry->d_name && *end == 0 && tid != pid) tasks.push_back(static_cast<pid_t>(tid));
    }
    ::closedir(dir);
  }
  return tasks;
}

}  // namespace

// On Linux the nice value belongs to a thread, not to the whole process, so it is set thread by
// thread.
BOOL SetPriorityClass(HANDLE process, DWORD priority_class) {
  int nice = 0;
  if (!nice_of_class(priority_class, nice)) return process_fail(ERROR_INVALID_PARAMETER);
  const pid_t pid = pid_of_process_handle(process);
  if (pid == 0) return process_fail(ERROR_INVALID_HANDLE);
  // Stays true until one thread has been changed. While it is true even ESRCH is a failure,
  // because then the process itself is gone.
  bool first = true;
  for (const pid_t tid : tasks_of(pid)) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) {
      first = false;
      continue;
    }
    const int error = errno;
    // A thread that ended meanwhile is no failure; a refusal for the main thread changed nothing yet,
    // and the others cannot be refused what the main thread was granted.
    if (error == ESRCH && !first) continue;
    return process_fail(error == EACCES || error == EPERM ? ERROR_PRIVILEGE_NOT_HELD
                                                  : platform::win32_error_from_errno(error));
  }
  return TRUE;
}

// Gives the name of the effective user. The size is in and out and counts the terminator: for
// "root" a size of 4 is refused and comes back as 5.
BOOL GetUserNameA(LPSTR buffer, DWORD* size) {
  if (size == nullptr) return process_fail(ERROR_INVALID_PARAMETER);
  // The strings of the entry lie in this buffer, so it has to live until the name has been copied
  // out.
  std::vector<char> scratch(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int error = ::getpwuid_r(::geteuid(), &entry, scratch.data(), scratch.size(), &found);
  if (error != 0 || found == nullptr || found->pw_name == nullptr)
    return process_fail(error != 0 ? platform::win32_error_from_errno(error) : ERROR_NONE_MAPPED);
  const std::size_t length = std::strlen(found->pw_name);
  if (buffer == nullptr || *size <= length) {
    *size = static_cast<DWORD>(length + 1);
    return process_fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, found->pw_name, length + 1);
  *size = static_cast<DWORD>(length + 1);
  return TRUE;
}

// Takes the name from GetUserNameA and converts it. The size counts UTF-16 units, not bytes, so a
// letter that takes two bytes in UTF-8 can count as one.
BOOL GetUserNameW(LPWSTR buffer, DWORD* size) {
  if (size == nullptr) return process_fail(ERROR_INVALID_PARAMETER);
  char name[1024];
  DWORD length = sizeof name;
  if (!GetUserNameA(name, &length)) return FALSE;
  const std::u16string wide = platform::utf16_of_utf8(name, std::strlen(name));
  if (buffer == nullptr || *size <= wide.size()) {
    *size = static_cast<DWORD>(wide.size() + 1);
    return process_fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = u'\0';
  *size = static_cast<DWORD>(wide.size() + 1);
  return TRUE;
}

// No format can be answered, so the call fails in every case. The buffer and the size are left as
// they were.
BOOL GetUserNameExW(EXTENDED_NAME_FORMAT format, LPWSTR, DWORD* size) {
  if (size == nullptr || format == NameUnknown) return process_fail(ERROR_INVALID_PARAMETER);
  return process_fail(ERROR_NONE_MAPPED);
}

// Reads the main thread's nice value and turns it back into a class.
DWORD GetPriorityClass(HANDLE process) {
  const pid_t pid = pid_of_process_handle(process);
  if (pid == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A nice value of -1 is valid and looks just like the error result, so errno has to be cleared
  // first and tested afterwards.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  if (errno != 0) {
    platform::set_last_error_from_errno();
    return 0;
  }
  // Values between the set points fall into bands: 5 reads as normal, -3 as above normal and -7 as
  // high.
  if (nice >= 19) return IDLE_PRIORITY_CLASS;
  if (nice >= 10) return BELOW_NORMAL_PRIORITY_CLASS;
  if (nice >= 0) return NORMAL_PRIORITY_CLASS;
  if (nice >= -5) return ABOVE_NORMAL_PRIORITY_CLASS;
  if (nice >= -10) return HIGH_PRIORITY_CLASS;
  return REALTIME_PRIORITY_CLASS;
}

// Both results are null unless the whole call succeeds. The ends are close-on-exec, so a child
// gets one just by being given it as a standard handle.
BOOL CreatePipe(HANDLE* read_pipe, HANDLE* write_pipe, LPSECURITY_ATTRIBUTES, DWORD size) {
  if (read_pipe == nullptr || write_pipe == nullptr) return process_fail(ERROR_INVALID_PARAMETER);
  *read_pipe = nullptr;
  *write_pipe = nullptr;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return platform::set_last_error_from_errno(), FALSE;
  // The size is a wish: smaller ones keep the system's default, and a refusal by the kernel is
  // ignored because the pipe works either way.
  if (size > 65536 && size <= static_cast<DWORD>(INT_MAX)) ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size));
  HANDLE reader = platform::file_handle_from_fd(fds[0]);
  if (reader == INVALID_HANDLE_VALUE) {
    ::close(fds[0]);
    ::close(fds[1]);
    return FALSE;
  }
  HANDLE writer = platform::file_handle_from_fd(fds[1]);
  if (writer == INVALID_HANDLE_VALUE) {
    // The first descriptor belongs to its handle by now and is closed through it, while the second
    // has no handle yet and is closed directly.
    CloseHandle(reader);
    ::close(fds[1]);
    return FALSE;
  }
  *read_pipe = reader;
  *write_pipe = writer;
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD buffer_size, DWORD* bytes_read, DWORD* total_available,
                   DWORD* bytes_left_this_message) {
  const int fd = platform::file_handle_fd(pipe);
  if (fd < 0) return process_fail(ERROR_INVALID_HANDLE);
  int available = 0;
  if (::ioctl(fd, FIONREAD, &available) != 0) return platform::set_last_error_from_errno(), FALSE;
  // The counts are written before the refusal below, so a caller that asked for the bytes still
  // learns how many are waiting.
  if (bytes_read != nullptr) *bytes_read = 0;
  if (total_available != nullptr) *total_available = static_cast<DWORD>(available);
  if (bytes_left_this_message != nullptr) *bytes_left_this_message = 0;
  // Looking at the bytes without taking them has no counterpart on a pipe; only the count is offered.
  if (buffer != nullptr && buffer_size > 0 && available > 0) return process_fail(ERROR_NOT_SUPPORTED);
  if (available == 0) {
    // Windows reports a pipe whose writer is gone, once it is empty, as broken.
    pollfd probe{fd, POLLIN, 0};
    // A zero timeout makes this a look without waiting. A pipe that is empty but still has a
    // writer succeeds with a count of 0.
    if (::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP) != 0) return process_fail(ERROR_BROKEN_PIPE);
  }
  return TRUE;
}

// Can just switch inheritance off. A mask without the inherit bit changes nothing and succeeds.
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
  const int fd = platform::file_handle_fd(object);
  if (fd < 0) return process_fail(ERROR_INVALID_HANDLE);
  if ((mask & ~HANDLE_FLAG_INHERIT) != 0) return process_fail(ERROR_INVALID_PARAMETER);
  if ((mask & HANDLE_FLAG_INHERIT) == 0) return TRUE;
  // Inheritance is refused because spawn passes on nothing but the standard handles named in the
  // request.
  if ((flags & HANDLE_FLAG_INHERIT) != 0) return process_fail(ERROR_NOT_SUPPORTED);
  const int descriptor_flags = ::fcntl(fd, F_GETFD);
  if (descriptor_flags < 0 || ::fcntl(fd, F_SETFD, descriptor_flags | FD_CLOEXEC) != 0) {
    return platform::set_last_error_from_errno(), FALSE;
  }
  return TRUE;
}

// Inheritance is the reverse of close-on-exec, so the flag is read from the descriptor and not
// stored anywhere.
BOOL GetHandleInformation(HANDLE object, DWORD* flags) {
  const int fd = platform::file_handle_fd(object);
  if (fd < 0) return process_fail(ERROR_INVALID_HANDLE);
  if (flags == nullptr) return process_fail(ERROR_INVALID_PARAMETER);
  const int descriptor_flags = ::fcntl(fd, F_GETFD);
  if (descriptor_flags < 0) return platform::set_last_error_from_errno(), FALSE;
  *flags = (descriptor_flags & FD_CLOEXEC) != 0 ? 0 : HANDLE_FLAG_INHERIT;
  return TRUE;
}

BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* max_collection, DWORD* collect_timeout) {
  const int fd = platform::file_handle_fd(pipe);
  if (fd < 0) return process_fail(ERROR_INVALID_HANDLE);
  if (max_collection != nullptr || collect_timeout != nullptr) return process_fail(ERROR_INVALID_PARAMETER);
  if (mode == nullptr) return TRUE;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return platform::set_last_error_from_errno(), FALSE;
  // Changes just the blocking bit and keeps the other status flags. The bit belongs to the open
  // file, so duplicates of the descriptor see the change too.
  const int wanted = (*mode & PIPE_NOWAIT) != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, wanted) != 0) return platform::set_last_error_from_errno(), FALSE;
  return TRUE;
}

namespace platform {

namespace {
// Reads a /proc file of zero-terminated strings. An empty file gives true with an empty list, and
// false means that it could not be opened.
bool read_nul_list(const std::string& path, std::vector<std::string>& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  char buffer[4096];
  // Files under /proc do not tell their size in advance, so the text is read in pieces until
  // nothing more comes.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\0', begin);
    // A last string without its zero is still taken. Empty strings in between are kept, since an
    // empty argument is a real one.
    if (end == std::string::npos) end = bytes.size();
    out.push_back(bytes.substr(begin, end - begin));
    begin = end + 1;
  }
  return true;
}

// Tells whether a process has ended, counting one that its parent has not yet collected: such a
// process still answers signal 0, so its state has to be read as well.
bool process_gone(pid_t pid) {
  // Failure for another reason, such as a lack of permission, means that the process exists.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char stat[256] = {};
  const ssize_t n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  // The program name stands in brackets and may itself hold a ')', so the last one is sought. In
  // "42 (a) b) Z 1" the state letter is two characters after it.
  const char* close_paren = n > 0 ? std::strrchr(stat, ')') : nullptr;
  return close_paren != nullptr && (close_paren[2] == 'Z' || close_paren[2] == 'X');
}
}  // namespace

bool process_arguments(DWORD process_id, std::vector<std::string>& arguments) {
  return read_nul_list("/proc/" + std::to_string(process_id) + "/cmdline", arguments);
}

bool process_environment(DWORD process_id, std::vector<std::string>& entries) {
  return read_nul_list("/proc/" + std::to_string(process_id) + "/environ", entries);
}

// Asks with SIGTERM and, once the time is up, forces with SIGKILL. Gives 1 when the process ended
// after the request, 2 when SIGKILL was sent, and 0 when either signal could not be sent or the id
// is not usable.
int close_or_kill_process(DWORD process_id, DWORD milliseconds) {
  const pid_t pid = static_cast<pid_t>(process_id);
  // The range test must come before kill: 0 would address this process's own group and -1 every
  // process it may signal.
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return 0;
  // Looks every 10 ms: for 25 it checks at 0, 10 and 20 and once more after the loop. For 0 there
  // is one check right after SIGTERM.
  for (DWORD waited = 0; waited < milliseconds; waited += 10) {
    if (process_gone(pid)) return 1;
    ::usleep(10000);
  }
  if (process_gone(pid)) return 1;
  return ::kill(pid, SIGKILL) == 0 ? 2 : 0;
}

// A snapshot in ascending order; a process may have ended by the time its id is used.
std::vector<DWORD> process_ids() {
  std::vector<DWORD> ids;
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const unsigned long id = std::strtoul(entry->d_name, &end, 10);
      // /proc also holds entries that are not processes, and those do not read as a number to the
      // end.
      if (end != entry->d_name && *end == '\0') ids.push_back(static_cast<DWORD>(id));
    }
    ::closedir(dir);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Gives false for a handle in neither table, which tells the caller that it is of another kind.
// The process itself is not touched.
bool close_process_handle(HANDLE handle) {
  {
    std::lock_guard guard(table_lock());
    // The entry goes before the handle is closed, so a lookup cannot return a handle that is
    // already closed.
    if (process_table().erase(handle) == 0 && opened_table().erase(handle) == 0) return false;
  }
  close_sync_handle(handle);
  return true;
}

// Until this is called, or after it is called with null, CreateProcess fails for any request with
// a command line. A request with just an application name works without it.
void set_command_line_splitter(command_line_splitter splitter) { g_splitter.store(splitter); }

command_line_splitter get_command_line_splitter() { return g_splitter.load(); }

// Gives an empty string when the link cannot be read, for example because the process is gone or
// belongs to another user.
std::string process_executable_path(DWORD process_id) {
  const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the string is cut to the length returned; otherwise it
  // would keep its filler zeros.
  path.resize(static_cast<std::size_t>(n));
  return path;
}

}  // namespace platform
