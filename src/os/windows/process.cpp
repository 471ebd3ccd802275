// Child processes, pipes and launching on the platform's CreateProcess and pipes.
#include "os/windows/process.h"

#include <cstddef>
#include <charconv>
#include <cstring>
#include <new>
#include <filesystem>
#include <mutex>
#include <string>

#include "multithreading/process_command_line.h"
#include "object_model/exception/debug_print.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "os/windows/os.h"
#include "platform/com/com.h"
#include "platform/kernel/kernel_security.h"
#include "quelm/command_line.h"
#include "quelm/platform_services.h"
#include "quelm/windows_services.h"
#include "text/str.h"
#include "text/string_convert.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace windows {
namespace {

// Starts child processes, exchanges text with them through pipes, and launches files plainly,
// elevated or as the user who elevated this program. The launch functions meet in launch, which
// builds one command line from the verb and passes it to start_line; process::create goes its own
// way because it needs pipes, a priority and a hidden window. An elevated run that is waited for
// uses the same launch and then polls the exit code. The rest reads token state and other
// processes' arguments and environments, and converts between string blocks, lists and pairs.
constexpr DWORD kBlock = 8192;

// Guards the program name below, which is read through elevation_program as a copy, so a launch
// keeps its text while another thread sets a new one.
std::mutex g_elevation_lock;
std::string g_elevation_program = "pkexec";

// Keeps the text up to the first NUL and drops the remainder of the block; without a NUL all the
// bytes read are kept, so the buffer needs no terminator.
string bytes_until_nul(const char* buffer, DWORD got) {
  DWORD length = 0;
  while (length < got && buffer[length] != '\0') ++length;
  return string(buffer, static_cast<strsize>(length));
}

}  // namespace

// Priorities run from 0 upward with 50 as normal: 1 is idle, 49 below normal, 53 and more
// realtime. A negative one gives 0, which adds no class flag and leaves the choice to
// CreateProcessW.
uint32 priority_class_of(int32 priority) {
  if (priority < 0) return 0;
  if (priority <= 1) return IDLE_PRIORITY_CLASS;
  if (priority <= 49) return BELOW_NORMAL_PRIORITY_CLASS;
  if (priority == 50) return NORMAL_PRIORITY_CLASS;
  if (priority == 51) return ABOVE_NORMAL_PRIORITY_CLASS;
  if (priority == 52) return HIGH_PRIORITY_CLASS;
  return REALTIME_PRIORITY_CLASS;
}

// ---- pipe --------------------------------------------------------------------------------------

pipe::~pipe() {
  // A pending read would still write into this object's buffer and call back with its address, so
  // it is cancelled before the handle is closed.
  if (m_async_pending && m_read != nullptr) CancelIo(m_read);
  if (m_read != nullptr) CloseHandle(m_read);
  if (m_write != nullptr) CloseHandle(m_write);
}

namespace {
bool make_not_inherited(HANDLE end) {
  DWORD flags = HANDLE_FLAG_INHERIT;
  // The flag is read back after being cleared, so true means the handle is confirmed as not
  // inherited. A null handle gives false.
  return end != nullptr && SetHandleInformation(end, HANDLE_FLAG_INHERIT, 0) && GetHandleInformation(end, &flags) &&
         (flags & HANDLE_FLAG_INHERIT) == 0;
}
}  // namespace

bool pipe::not_inherit_read() { return make_not_inherited(m_read); }
bool pipe::not_inherit_write() { return make_not_inherited(m_write); }

// Starts one read whose completion runs only while this thread is in an alertable wait. Buffer and
// record belong to the pipe and serve one read at a time, so the next may start only after the
// completion, and the pipe must stay alive until then.
BOOL pipe::start_async_read() {
  if (m_buffer == nullptr) {
    // One byte more than is read, for the terminator that the completion writes even after a full
    // 1024 bytes.
    m_buffer = new (std::nothrow) char[1025];
    if (m_buffer == nullptr) throw memory_exception(get_app());
  }
  m_async.owner = this;
  m_async.overlapped = OVERLAPPED{};
  const BOOL started = ReadFileEx(m_read, m_buffer, 1024, &m_async.overlapped, &pipe::async_read_done);
  if (started) m_async_pending = true;
  return started;
}

void pipe::async_read_done(DWORD, DWORD bytes, OVERLAPPED* overlapped) {
  // The system hands back only the OVERLAPPED, so the record around it is found by subtracting the
  // member's offset. The structure must therefore stay embedded in async_record, with the owner
  // beside it.
  auto* record = reinterpret_cast<async_record*>(reinterpret_cast<char*>(overlapped) - offsetof(async_record, overlapped));
  pipe* self = record->owner;
  self->m_async_pending = false;
  const DWORD length = bytes < 1024 ? bytes : 1024;
  self->m_buffer[length] = '\0';
  // Appends up to the first NUL. No new read is started here; whoever wants more text calls
  // start_async_read again.
  self->m_text += string(self->m_buffer);
}

bool pipe::create(bool blocking, bool inherit) {
  ::process::pipe::create(!blocking, inherit);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
  m_read = read_end;
  m_write = write_end;
  // Only the read end is switched to no-wait; writing behaves the same in both modes.
  if (!blocking) {
    DWORD mode = PIPE_NOWAIT;
    SetNamedPipeHandleState(m_read, &mode, nullptr, nullptr);
  }
  return true;
}

bool pipe::write(const char* text) {
  if (m_write == nullptr) return false;
  const DWORD length = static_cast<DWORD>(text != nullptr ? std::strlen(text) : 0);
  DWORD written = 0;
  // A partial write counts as failure, though the bytes already written stay in the pipe. Null
  // text is sent as zero bytes.
  return WriteFile(m_write, text, length, &written, nullptr) != FALSE && written == length;
}

// Reads block after block until one comes back short, fails or is empty. With 10000 bytes waiting,
// the first pass takes 8192 and the second 1808, which ends the loop. The new text is returned and
// also added to m_text.
string pipe::read() {
  string gathered;
  std::string buffer(kBlock, '\0');
  for (;;) {
    std::memset(buffer.data(), 0, kBlock);
    DWORD got = 0;
    if (m_read == nullptr || !ReadFile(m_read, buffer.data(), kBlock, &got, nullptr) || got == 0) break;
    gathered += bytes_until_nul(buffer.data(), got);
    if (got < kBlock) break;
  }
  m_text += gathered;
  return gathered;
}

// Makes a single read of at most 8192 bytes and, unlike read, leaves m_text as it was.
string pipe::one_pass_read() {
  std::string buffer(kBlock, '\0');
  DWORD got = 0;
  if (m_read == nullptr || !ReadFile(m_read, buffer.data(), kBlock, &got, nullptr) || got == 0) return string();
  return bytes_until_nul(buffer.data(), got);
}

// ---- process -----------------------------------------------------------------------------------

process::process(quelm::application* app) : object(app), ::process::process(app) {}

process::~process() {
  // Closing the handle does not end the child; it runs on unless terminate was called.
  if (m_process != nullptr) CloseHandle(m_process);
}

// Starts the child with a hidden window and, when piped, with its standard handles on two pipes.
// The names follow the child's view: it reads from m_in and writes output and errors to m_out,
// while we write to m_in and read from m_out.
bool process::create(const char* command_line, bool piped, const char* folder, int32 priority) {
  ::process::install_command_line_splitter();
  pipe* in = nullptr;
  pipe* out = nullptr;
  if (piped) {
    m_pipe = adopt_new(new ::process::bidi_pipe(get_app()));
    m_pipe->m_in = adopt_new(new pipe);
    m_pipe->m_out = adopt_new(new pipe);
    in = dynamic_cast<pipe*>(m_pipe->m_in.get());
    out = dynamic_cast<pipe*>(m_pipe->m_out.get());
    // The child's input is read blocking; our end of its output never waits.
    if (!in->create(true, true) || !out->create(false, true)) return false;
  }
  m_piped = piped;
  STARTUPINFOW startup{};
  startup.cb = 68;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  if (piped) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = in->m_read;
    startup.hStdOutput = out->m_write;
    startup.hStdError = out->m_write;
  }
  // Kept in a string of our own that is not const, because CreateProcessW may write into the
  // command line it is given.
  std::u16string line = platform::utf16_of_utf8(std::string(command_line != nullptr ? command_line : ""));
  const std::u16string directory =
      folder != nullptr && *folder != '\0' ? platform::utf16_of_utf8(std::string(folder)) : std::u16string();
  PROCESS_INFORMATION info{};
  // Handle inheritance is on, which the child needs in order to receive the pipe ends. The null
  // environment gives it a copy of ours, and an empty folder leaves it in our current one.
  const bool made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                   priority_class_of(priority) | CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT,
                                   nullptr, directory.empty() ? nullptr : directory.c_str(), &startup, &info) != FALSE;
  if (piped) {
    // Only the child holds its ends now: its output ends with it, its input when we close ours.
    CloseHandle(in->m_read);
    in->m_read = nullptr;
    CloseHandle(out->m_write);
    out->m_write = nullptr;
  }
  if (!made) {
    const DWORD error = GetLastError();
    debug_print("\r\nCreateProcessW Error!!\r\n(%u)\r\n", static_cast<unsigned>(error));
    return false;
  }
  m_process = info.hProcess;
  m_process_id = info.dwProcessId;
  return true;
}

namespace {
bool runnable(const file::path& candidate) {
  std::error_code error;
  const std::filesystem::path path(candidate.c_str());
  // One of the three execute bits is enough, whichever it is. The overloads with an error code
  // turn a missing or unreadable path into false instead of an exception.
  return std::filesystem::is_regular_file(path, error) &&
         (std::filesystem::status(path, error).permissions() &
          (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
           std::filesystem::perms::others_exec)) != std::filesystem::perms::none;
}

// A file to run rather than to open: executable by us, found as given (against the folder when
// relative) or, for a bare name, along PATH.
bool is_program_file(const std::string& name, const char* directory) {
  // A name without a slash is looked up along PATH only; the folder is not searched for it.
  if (name.find('/') == std::string::npos) return !::find_in_path(name.c_str(), runnable).is_empty();
  std::filesystem::path candidate(name);
  if (candidate.is_relative() && directory != nullptr && *directory != '\0') candidate = directory / candidate;
  return runnable(file::path(string(candidate.c_str())));
}
}  // namespace

// No process, or a failed query, counts as exited and leaves exit_code untouched. While the child
// runs, exit_code receives STILL_ACTIVE, so its value means something only when the result is
// true.
bool process::has_exited(uint32* exit_code) {
  DWORD code = 0;
  if (m_process == nullptr || !GetExitCodeProcess(m_process, &code)) return true;
  if (exit_code != nullptr) *exit_code = code;
  return code != STILL_ACTIVE;
}

bool process::terminate() { return m_process != nullptr && TerminateProcess(m_process, 1) != FALSE; }

// Returns the program's exit code, or -1 when it was not launched, was refused by pkexec or
// outlasted the timeout. A program that returns -1 itself looks the same. After a timeout the
// program is left running. The timed_out flag is written only once a process has been started.
int32 process::run_elevated_and_wait(const char* command_line, bool, int64 timeout_ms, bool* timed_out) {
  // The program is the line's first token (a quoted run whole), the parameters what follows it.
  const char* rest = nullptr;
  const string program = get_command_line_token(command_line != nullptr ? command_line : "", &rest);
  while (rest != nullptr && (*rest == ' ' || *rest == '\t' || *rest == '\r' || *rest == '\n')) ++rest;
  void* handle = nullptr;
  if (program.is_empty() || !shell_execute_elevated(program.c_str(), rest, &handle) || handle == nullptr) return -1;
  const ULONGLONG start = GetTickCount64();
  // Assumed until an exit is seen, so a failed query of the exit code is reported as a timeout
  // too.
  bool out_of_time = true;
  DWORD code = 0;
  for (;;) {
    if (!GetExitCodeProcess(handle, &code)) break;
    if (code != STILL_ACTIVE) {
      out_of_time = false;
      break;
    }
    // Tested after the exit code, so even a timeout of 0 looks at the process once.
    if (static_cast<int64>(GetTickCount64() - start) >= timeout_ms) break;
    Sleep(20);
  }
  CloseHandle(handle);
  if (timed_out != nullptr) *timed_out = out_of_time;
  if (out_of_time) return -1;
  // pkexec answers 126 when the user dismissed the authentication and 127 when it was refused or no
  // authority could be asked: the command never ran, which is the launch failure here.
  const std::string elevator = elevation_program();
  const std::size_t slash = elevator.find_last_of('/');
  // Compares only the part after the last slash, so "/usr/bin/pkexec" matches from position 9.
  // With another elevation program, 126 and 127 are passed on as ordinary exit codes.
  const bool pkexec = elevator.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "pkexec") == 0;
  if (pkexec && (code == 126 || code == 127)) return -1;
  return static_cast<int32>(code);
}

int32 process::run_elevated(const char* command_line, const char* parameters, int64 seconds, int64 nanos) {
  string line = command_line != nullptr ? command_line : "";
  if (parameters != nullptr && *parameters != '\0') line += string(" ") + parameters;
  bool timed_out = false;
  // The two time parts are joined into milliseconds: 2 seconds and 500000000 nanoseconds give 2000
  // + 500 = 2500. The timeout flag is not passed on, so the caller sees -1 for a timeout as for a
  // failed launch.
  return run_elevated_and_wait(line.c_str(), false, seconds * 1000 + nanos / 1000000, &timed_out);
}

// ---- free operations ---------------------------------------------------------------------------

void set_elevation_program(const char* program) {
  std::lock_guard hold(g_elevation_lock);
  // Null or an empty text brings back the default, so the name is never empty.
  g_elevation_program = program != nullptr && *program != '\0' ? program : "pkexec";
}

namespace {

// The command line that runs the file (a program, with the parameters) or hands it to xdg-open (a
// document or web page); false with ERROR_INVALID_PARAMETER for anything else.
bool open_line(const char* file, const char* parameters, const char* directory, string& line) {
  const std::string path = file;
  // A colon rules out the program branch, which keeps web addresses from being looked up as files.
  // The parameters are added as they stand, so the caller must already have quoted them.
  if (path.find(':') == std::string::npos && is_program_file(path, directory)) {
    line = ::process::quote_program(file);
    if (parameters != nullptr && *parameters != '\0') line += string(" ") + parameters;
    return true;
  }
  std::string target;
  if (!safe_open_target(file, target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A document or page takes no parameters: those passed in are ignored on this branch.
  line = string("xdg-open ") + ::process::quote_argument(target.c_str());
  return true;
}

bool start_line(const string& line, const char* directory, void** process_handle) {
  std::u16string wide = platform::utf16_of_utf8(std::string(line.c_str()));
  const std::u16string folder =
      directory != nullptr && *directory != '\0' ? platform::utf16_of_utf8(std::string(directory)) : std::u16string();
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    return false;
  // With a pointer given, the caller owns the process handle and must close it; otherwise it is
  // closed here and the process runs on its own.
  if (process_handle != nullptr) *process_handle = info.hProcess;
  else CloseHandle(info.hProcess);
  return true;
}

bool verb_is(const char* verb, const char* name) { return str::compare_ci(verb, name) == 0; }

// The user who elevated us (pkexec's PKEXEC_UID, sudo's SUDO_UID); false when none is named.
bool elevating_user(std::string& name) {
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    string value;
    if (!str::get_environment_variable(value, variable) || value.is_empty()) continue;
    uint32 uid = 0;
    const char* text = value.c_str();
    const auto [end, error] = std::from_chars(text, text + value.get_length(), uid);
    // The whole value must be a number: "1000" passes and "1000x" does not. A bad value or an id
    // without a user name moves on to the next variable instead of failing.
    if (error != std::errc() || end != text + value.get_length()) continue;
    if (platform::user_name_of(uid, name)) return true;
  }
  return false;
}

}  // namespace

std::string elevation_program() {
  std::lock_guard hold(g_elevation_lock);
  return g_elevation_program;
}

namespace {

// The launch by verb; as another user (runuser, keeping our environment) when one is named.
bool launch(const char* verb, const char* file, const char* parameters, const char* directory, void** process_handle,
            const std::string& as_user) {
  ::process::install_command_line_splitter();
  // Cleared before the checks, so a caller finds null after a launch that failed here.
  if (process_handle != nullptr) *process_handle = nullptr;
  if (file == nullptr || *file == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  string line;
  // No verb, "open" and "explore" are treated alike, and verbs compare without regard to case. One
  // outside these and "runas" fails with ERROR_NO_ASSOCIATION.
  if (verb == nullptr || *verb == '\0' || verb_is(verb, "open") || verb_is(verb, "explore")) {
    if (!open_line(file, parameters, directory, line)) return false;
  } else if (verb_is(verb, "runas")) {
    // The elevation program becomes the program of the line and the file its first argument, hence
    // the two kinds of quoting.
    line = ::process::quote_program(elevation_program().c_str()) + " " + ::process::quote_argument(file);
    if (parameters != nullptr && *parameters != '\0') line += string(" ") + parameters;
  } else {
    SetLastError(ERROR_NO_ASSOCIATION);
    return false;
  }
  // Put around the finished line, so the target is resolved by us and only the run happens as that
  // user. The "--" ends runuser's own options, so those of the command are not taken for them.
  if (!as_user.empty()) line = string("runuser -u ") + ::process::quote_argument(as_user.c_str()) + " -- " + line;
  return start_line(line, directory, process_handle);
}

}  // namespace

bool shell_execute_ex(void*, const char* verb, const char* file, const char* parameters, const char* directory,
                      void** process_handle) {
  return launch(verb, file, parameters, directory, process_handle, std::string());
}

bool shell_execute_elevated(const char* file, const char* parameters, void** process_handle) {
  return shell_execute_ex(nullptr, "runas", file, parameters, nullptr, process_handle);
}

bool shell_execute_as_desktop_user(void* window, const char* file, const char* parameters, const char* directory,
                                   void** process_handle) {
  int32 type = 0;
  std::string user;
  // Not elevated, or elevated by nobody in particular (root's own session): the plain launch.
  if (get_elevation_type(&type) != S_OK || type != TokenElevationTypeFull || !elevating_user(user)) {
    return shell_execute_ex(window, nullptr, file, parameters, directory, process_handle);
  }
  if (is_wow64()) return false;
  // Back to the user who elevated us, with our environment (their display and session).
  return launch(nullptr, file, parameters, directory, process_handle, user);
}

// Answers twice: S_OK or S_FALSE in the result, and the flag through the pointer, which may be
// null. Both codes count as success to the SUCCEEDED macro, so callers must compare with S_OK or
// use the flag. On E_FAIL the flag is untouched.
HRESULT is_elevated(bool* elevated) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return E_FAIL;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
  CloseHandle(token);
  if (!read) return E_FAIL;
  if (elevated != nullptr) *elevated = elevation.TokenIsElevated != 0;
  return elevation.TokenIsElevated != 0 ? S_OK : S_FALSE;
}

HRESULT get_elevation_type(int32* type) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return E_FAIL;
  DWORD value = 0;
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenElevationType, &value, sizeof value, &size) != FALSE;
  CloseHandle(token);
  if (!read) return E_FAIL;
  // Written only after a successful read, so a caller that ignores the result keeps its own
  // starting value.
  if (type != nullptr) *type = static_cast<int32>(value);
  return S_OK;
}

bool is_wow64() { return is_wow64_process(); }

int close_or_terminate_process(uint32 process_id, uint32 timeout_ms) {
  return platform::close_or_kill_process(process_id, timeout_ms);
}

string get_process_command_line(uint32 process_id) {
  std::vector<std::string> arguments;
  if (!platform::process_arguments(process_id, arguments) || arguments.empty()) return string();
  // The line is put together from the separate arguments, so its quoting may differ from what was
  // first typed. A process whose arguments cannot be read gives an empty string.
  string line = ::process::quote_program(arguments[0].c_str());
  for (std::size_t i = 1; i < arguments.size(); ++i) line += string(" ") + ::process::quote_argument(arguments[i].c_str());
  return line;
}

// Builds a block in which each entry ends with a NUL and one more closes the list: A=1 and B=2
// become "A=1", NUL, "B=2", NUL, NUL. On failure the block is left empty, without even the closing
// NUL.
bool read_process_environment(uint32 process_id, std::u16string& block) {
  block.clear();
  std::vector<std::string> entries;
  if (!platform::process_environment(process_id, entries)) return false;
  for (const std::string& entry : entries) {
    block += platform::utf16_of_utf8(entry);
    block += u'\0';
  }
  block += u'\0';
  return true;
}

void split_wide_string_block(int32 count, const char16_t* block, string_array<>& out) {
  out.remove_all();
  if (block == nullptr) return;
  int32 at = 0;
  // Stops at the count or at an empty string, whichever comes first. For "A=1", NUL, "B", NUL, NUL
  // with a count of 7, the strings start at 0 and 4, and the NUL at 6 ends the loop. A last string
  // cut off by the count is still added.
  while (at < count && block[at] != u'\0') {
    int32 end = at;
    while (end < count && block[end] != u'\0') ++end;
    out.add(platform::utf8_of_utf16(block + at, static_cast<std::size_t>(end - at)).c_str());
    at = end + 1;
  }
}

void parse_name_value_strings(const string_array<>& strings, std::vector<std::pair<string, string>>& pairs) {
  for (int i = 0; i < strings.get_size(); ++i) {
    const char* text = strings[i].c_str();
    const char* equals = std::strchr(text, '=');
    // Entries without an equals sign or with nothing before it are skipped. The split is at the
    // first sign, so "A=b=c" gives A and "b=c". Pairs are added after those already in the vector,
    // and repeated names are kept.
    if (equals == nullptr || equals == text) continue;
    pairs.emplace_back(string(text, static_cast<strsize>(equals - text)), string(equals + 1));
  }
}

}  // namespace windows
