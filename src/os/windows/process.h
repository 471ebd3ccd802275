// Child processes and pipes of the Windows layer (`windows::process`, `windows::pipe`) and the
// free launching and inspection operations: elevation through pkexec where it is installed,
// polite close then kill, another process's command line and environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "containers/string_array.h"
#include "multithreading/process.h"
#include "platform/kernel/kernel.h"

namespace windows {

class pipe : virtual public ::process::pipe {
 public:
  pipe() = default;
  ~pipe() override;

  // Reads never wait unless blocking is asked for; only the child's end is handed to a child.
  bool create(bool blocking, bool inherit) override;
  bool write(const char* text) override;
  // Reads while each read fills 8 192 bytes; what was gathered.
  string read() override;
  // One read of up to 8 192 bytes.
  string one_pass_read();
  // Makes the end close-on-exec; true when its descriptor now is.
  bool not_inherit_read() override;
  bool not_inherit_write() override;
  // Starts a read of up to 1 024 bytes that completes during an alertable wait of the calling
  // thread (SleepEx, WaitFor...Ex), appending what came to the pipe's text. The pipe must stay on
  // that thread's side until then: its destructor cancels a pending read only when run there.
  virtual BOOL start_async_read();

  void* m_read = nullptr;
  void* m_write = nullptr;

 private:
  static void async_read_done(DWORD error, DWORD bytes, OVERLAPPED* overlapped);
  // The routine finds the pipe through the pointer stored before the record.
  struct async_record {
    pipe* owner = nullptr;
    OVERLAPPED overlapped{};
  };
  async_record m_async;
  bool m_async_pending = false;
};

class process : virtual public ::process::process {
 public:
  explicit process(quelm::application* app = nullptr);
  ~process() override;

  // The command line is split into arguments (never given to a shell); only the pipe ends meant
  // for the child reach it. A failure is logged with its error, never with the command line,
  // which may carry secrets.
  bool create(const char* command_line, bool piped, const char* folder, int32 priority) override;
  bool has_exited(uint32* exit_code = nullptr) override;
  // Through the elevation program (pkexec) with the command line's arguments. The exit code; -1
  // when it cannot be started, when pkexec is refused (its codes 126 and 127), and -1 with
  // timed_out set when the time runs out (a time-out is no exit code).
  int32 run_elevated_and_wait(const char* command_line, bool display, int64 timeout_ms, bool* timed_out);
  int32 run_elevated(const char* command_line, const char* parameters, int64 seconds, int64 nanos) override;
  // Ends the child and what it started; its exit code then reports the failure (1).
  bool terminate() override;

  void* m_process = nullptr;
  uint32 m_process_id = 0;
};

// The priority class of a framework priority: none below 0, idle 0-1, below normal 2-49, normal 50,
// above normal 51, high 52, realtime from 53.
uint32 priority_class_of(int32 priority);

// The shell's launch by verb. No verb, "open" and "explore": a program (executable, found as given
// or along PATH) runs with the parameters split into an argument vector in the folder; a document,
// folder or web page goes to xdg-open as shell_open hands it on. "runas": the file and parameters
// run through the elevation program. Other verbs have no program here: false with
// ERROR_NO_ASSOCIATION. Nothing goes through a shell. The process handle when asked for (closed
// with CloseHandle); the window is not used.
bool shell_execute_ex(void* window, const char* verb, const char* file, const char* parameters, const char* directory,
                      void** process_handle);
// shell_execute_ex with "runas", no window and no folder.
bool shell_execute_elevated(const char* file, const char* parameters, void** process_handle);
// A launch as the desktop's user: the plain shell_execute_ex unless we run elevated (root) on behalf
// of another user (pkexec's PKEXEC_UID, sudo's SUDO_UID); then the launch runs as that user again
// (runuser), keeping our environment.
bool shell_execute_as_desktop_user(void* window, const char* file, const char* parameters, const char* directory,
                                   void** process_handle);
// S_OK when the process runs elevated (as root), S_FALSE when not, E_FAIL when its token cannot be
// read; `elevated` (when given) gets the answer.
HRESULT is_elevated(bool* elevated);
// S_OK with the token's elevation type (1 default, 2 full, 3 limited: a user of the administrators'
// group, who may elevate); E_FAIL when the token cannot be read.
HRESULT get_elevation_type(int32* type);
// A 64-bit process is never emulated here: false.
bool is_wow64();

// The program elevation runs through: "pkexec" by default (an argument vector, never a shell).
void set_elevation_program(const char* program);
std::string elevation_program();
// 1 closed when asked, 2 killed after the time, 0 not reachable.
int close_or_terminate_process(uint32 process_id, uint32 timeout_ms);
// The arguments joined as a Windows command line (quoted where needed); empty when unreadable.
string get_process_command_line(uint32 process_id);
// The environment as a UTF-16 block of "name=value" entries, each ended by NUL, then a NUL.
bool read_process_environment(uint32 process_id, std::u16string& block);
void split_wide_string_block(int32 count, const char16_t* block, string_array<>& out);
void parse_name_value_strings(const string_array<>& strings, std::vector<std::pair<string, string>>& pairs);

}  // namespace windows
