// Child processes and pipes on the platform's CreateProcess, CreatePipe, ReadFile and WriteFile.
#include "multithreading/process.h"

#include <cstring>
#include <string>

#include "multithreading/process_command_line.h"
#include "platform/kernel/kernel_process.h"

namespace process {

// ---- pipe -------------------------------------------------------------------------------------

pipe::~pipe() { delete[] m_buffer; }

bool pipe::create(bool first_flag, bool second_flag) {
  m_first_flag = first_flag;
  m_second_flag = second_flag;
  return true;
}

bool pipe::not_inherit_read() { return true; }
bool pipe::not_inherit_write() { return true; }
// The base drops the text and still reports success.
bool pipe::write(const char*) { return true; }
string pipe::read() { return string(); }
// Filled by os_pipe::read, so text still waiting in the pipe is not included.
string pipe::get_text() { return m_text; }

// ---- bidi_pipe --------------------------------------------------------------------------------

bidi_pipe::bidi_pipe(quelm::application* app) : object(app) {}

// When the second pipe fails, m_in stays set although the result is false.
bool bidi_pipe::create(bool first_flag, bool second_flag) {
  m_in = adopt_new(new os_pipe);
  if (!m_in->create(first_flag, second_flag)) return false;
  m_out = adopt_new(new os_pipe);
  return m_out->create(first_flag, second_flag);
}

// ---- process ----------------------------------------------------------------------------------

process::process(quelm::application* app) : object(app) {}

// Starts nothing: the base only prepares the pipes, and os_process::create calls it first. m_piped
// is left as it was when the pipes cannot be made.
bool process::create(const char*, bool piped, const char*, int32) {
  if (piped) {
    m_pipe = adopt_new(new bidi_pipe(get_app()));
    if (!m_pipe->create(false, true)) return false;
  }
  m_piped = piped;
  return true;
}

// has_exited is virtual, so this loop serves derived classes too. For an os_process that is still
// running at the time-out the result is 259 (STILL_ACTIVE), the code of the last poll.
int32 process::wait_until_exit(int32 timeout_ms) {
  const ULONGLONG start = GetTickCount64();
  uint32 code = 0;
  for (;;) {
    if (has_exited(&code)) break;
    // Tested after the poll, so a time-out of 0 still checks once. With 250 the polls fall at
    // about 0, 100, 200 and 300 ms, and the wait gives up at the last one.
    if (timeout_ms >= 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(timeout_ms)) break;
    Sleep(100);
  }
  return static_cast<int32>(code);
}

// Leaves the exit code untouched, so wait_until_exit on the base returns 0 at once.
bool process::has_exited(uint32*) { return true; }

// Without pipes the answer is false, as for a failed write.
bool process::write(const char* text) { return m_pipe && m_pipe->m_in ? m_pipe->m_in->write(text) : false; }

string process::read() { return m_pipe && m_pipe->m_out ? m_pipe->m_out->read() : string(); }

int32 process::run_elevated(const char*, const char*, int64, int64) { return 0; }

bool process::terminate() { return false; }

// ---- os_pipe ----------------------------------------------------------------------------------

os_pipe::~os_pipe() {
  close_read();
  close_write();
}

bool os_pipe::create(bool first_flag, bool second_flag) {
  pipe::create(first_flag, second_flag);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // The ends go into the members only on success; after a failure nothing is stored to be closed.
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
  m_read = read_end;
  m_write = write_end;
  return true;
}

bool os_pipe::write(const char* text) {
  if (m_write == nullptr) return false;
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  DWORD written = 0;
  // A partial write counts as failure. A null text has length 0.
  return WriteFile(m_write, text, static_cast<DWORD>(length), &written, nullptr) != FALSE && written == length;
}

string os_pipe::read() {
  if (m_read == nullptr) return string();
  DWORD available = 0;
  // ReadFile on an empty pipe would block, so the waiting bytes are counted first and just that
  // many are requested. A failed peek also gives an empty string, so empty does not tell "nothing
  // yet" from "the writer has gone".
  if (!PeekNamedPipe(m_read, nullptr, 0, nullptr, &available, nullptr) || available == 0) return string();
  std::string bytes(available, '\0');
  DWORD got = 0;
  if (!ReadFile(m_read, bytes.data(), available, &got, nullptr)) return string();
  // Cut to the bytes really read, which may be fewer than were announced.
  const string text(bytes.data(), static_cast<strsize>(got));
  m_text += text;
  return text;
}

void os_pipe::close_write() {
  if (m_write != nullptr) CloseHandle(m_write);
  // Cleared so that a second call, or the destructor, does not close the handle twice; write then
  // returns false.
  m_write = nullptr;
}

void os_pipe::close_read() {
  if (m_read != nullptr) CloseHandle(m_read);
  m_read = nullptr;
}

// ---- os_process -------------------------------------------------------------------------------

os_process::os_process(quelm::application* app) : object(app), process(app) {}

os_process::~os_process() {
  if (m_process != nullptr) {
    DWORD code = 0;
    // A child nobody waits for any more is not left running.
    if (GetExitCodeProcess(m_process, &code) && code == STILL_ACTIVE) TerminateProcess(m_process, 1);
    CloseHandle(m_process);
  }
}

bool os_process::create(const char* command_line, bool piped, const char* folder, int32 fourth) {
  if (!process::create(command_line, piped, folder, fourth)) return false;
  // Must be in place before CreateProcessA below, which relies on it to split the line.
  install_command_line_splitter();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  os_pipe* in = nullptr;
  os_pipe* out = nullptr;
  if (piped) {
    in = dynamic_cast<os_pipe*>(m_pipe->m_in.get());
    out = dynamic_cast<os_pipe*>(m_pipe->m_out.get());
    // The raw handles exist only in os_pipe, so a pipe of another class ends the call before a
    // child is started.
    if (in == nullptr || out == nullptr) return false;
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = in->m_read;
    startup.hStdOutput = out->m_write;
    // Errors share the output pipe, so read() returns both mixed in one stream.
    startup.hStdError = out->m_write;
  }
  // CreateProcessA takes a writable buffer, hence the copy; a null command line becomes an empty
  // one.
  std::string line(command_line != nullptr ? command_line : "");
  PROCESS_INFORMATION info{};
  // With no application name given, the program is the first token of the line. An empty folder is
  // passed as null, which means the parent's current directory.
  const bool made = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   folder != nullptr && *folder != '\0' ? folder : nullptr, &startup, &info) != FALSE;
  // Done before the result is tested, so the child's ends are closed after a failed start as well.
  if (piped) {
    // The child's ends belong to the child now: the output ends when it (and what it started) has
    // gone, and its input ends when the parent closes its side.
    in->close_read();
    out->close_write();
  }
  if (!made) return false;
  m_process = info.hProcess;
  m_process_id = info.dwProcessId;
  return true;
}

// With no process, or when the query fails, the answer is true and neither *exit_code nor
// m_exit_code changes. While the child runs, both receive 259.
bool os_process::has_exited(uint32* exit_code) {
  DWORD code = 0;
  if (m_process == nullptr || !GetExitCodeProcess(m_process, &code)) return true;
  m_exit_code = code;
  if (exit_code != nullptr) *exit_code = code;
  return code != STILL_ACTIVE;
}

int32 os_process::run_elevated(const char*, const char*, int64, int64) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return -1;
}

// The child ends with exit code 1. The handle stays open, so has_exited can still be polled; the
// destructor closes it.
bool os_process::terminate() { return m_process != nullptr && TerminateProcess(m_process, 1) != FALSE; }

}  // namespace process
