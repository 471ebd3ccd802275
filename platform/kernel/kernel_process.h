// Child processes and anonymous pipes under their Windows names: CreateProcess on posix_spawn with
// an argument vector (never a shell), pipes on pipe2, exit codes, termination by process group.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_notify.h"  // ERROR_DIRECTORY
#include "platform/kernel/show_window.h"
#include "platform/kernel/kernel_thread.h"  // STILL_ACTIVE, CREATE_SUSPENDED

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100u;

constexpr DWORD DETACHED_PROCESS = 0x00000008u;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010u;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200u;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400u;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000u;

constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001u;

constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
// A verb the shell has no program for.
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

template <typename C>
struct startup_info_of {
  DWORD cb;
  C* lpReserved;
  C* lpDesktop;
  C* lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using STARTUPINFOA = startup_info_of<char>;
using STARTUPINFOW = startup_info_of<char16_t>;

// The command line is split into the argument vector by the framework's Windows command-line
// splitter (handed down with platform::set_command_line_splitter; without one the call fails with
// ERROR_CALL_NOT_IMPLEMENTED). Without an application name the first argument names the program:
// a name with a '/' is a path, any other name is looked for along PATH (never in the current
// folder). The child is the leader of a process group of its own, so TerminateProcess reaches what
// it started too. With STARTF_USESTDHANDLES the three handles (file or pipe handles; null for
// none, which reads /dev/null) become its standard input, output and error; no other handle of
// ours reaches the child, so bInheritHandles only allows the standard handles. An environment
// block ("a=b\0c=d\0\0", UTF-16 with CREATE_UNICODE_ENVIRONMENT) replaces ours. CREATE_SUSPENDED has
// no counterpart: FALSE with ERROR_NOT_SUPPORTED. Console and window flags change nothing here.
// hProcess is waitable (signalled when the child has ended and been reaped); hThread is null.
BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCWSTR current_directory, STARTUPINFOW* startup_info,
                    LPPROCESS_INFORMATION process_information);
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCSTR current_directory, STARTUPINFOA* startup_info,
                    LPPROCESS_INFORMATION process_information);

// STILL_ACTIVE while the child runs; its exit status when it ended; 128 + the signal number when a
// signal ended it; the code given to TerminateProcess when that ended it.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);

constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040u;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000u;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000u;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080u;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100u;
// A priority class is a nice value given to every thread of the process (setpriority on each task):
// idle 19, below normal 10, normal 0, above normal -5, high -10, realtime -20. Lowering is always
// granted; raising beyond what the process may take (RLIMIT_NICE / CAP_SYS_NICE) fails with
// ERROR_PRIVILEGE_NOT_HELD and leaves the process as it was. Other values fail with
// ERROR_INVALID_PARAMETER. The current process (GetCurrentProcess) and children of ours are known.
BOOL SetPriorityClass(HANDLE process, DWORD priority_class);
// The name of the process's effective user (the password database, getpwuid_r). The size is in
// characters with the terminator, in and out; ERROR_INSUFFICIENT_BUFFER when it does not fit.
constexpr DWORD ERROR_NONE_MAPPED = 1332;
BOOL GetUserNameA(LPSTR buffer, DWORD* size);
// The same name in UTF-16 (the size in UTF-16 units with the terminator).
BOOL GetUserNameW(LPWSTR buffer, DWORD* size);
// Name forms of a directory account. A Unix account has none: every form but NameUnknown answers
// FALSE with ERROR_NONE_MAPPED, as Windows does for a local account outside a domain.
enum EXTENDED_NAME_FORMAT : int { NameUnknown = 0, NameFullyQualifiedDN = 1, NameSamCompatible = 2, NameDisplay = 3,
                                  NameUniqueId = 6, NameCanonical = 7, NameUserPrincipal = 8 };
BOOL GetUserNameExW(EXTENDED_NAME_FORMAT format, LPWSTR buffer, DWORD* size);
// The class of the main thread's nice value (the nearest class at or below it); 0 on failure.
DWORD GetPriorityClass(HANDLE process);
// Kills the child's whole process group (SIGKILL); FALSE with ERROR_ACCESS_DENIED once it has ended.
// A process opened by id (OpenProcess) is killed alone, through its pidfd.
BOOL TerminateProcess(HANDLE process, UINT exit_code);
DWORD GetProcessId(HANDLE process);

constexpr DWORD PROCESS_TERMINATE = 0x0001u;
constexpr DWORD PROCESS_VM_READ = 0x0010u;
constexpr DWORD PROCESS_DUP_HANDLE = 0x0040u;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400u;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000u;
// A handle of a running process of this user (any user's when we may signal it), over a pidfd:
// waitable, signalled when the process has ended; GetProcessId, SetPriorityClass and the module
// queries take it, CloseHandle closes it. The rights asked for are not checked one by one: a
// process we may signal is open to all of them. Null with ERROR_INVALID_PARAMETER for an id no
// process has, ERROR_ACCESS_DENIED for a process we may not signal.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);

// Both ends are file handles for ReadFile, WriteFile and CloseHandle (descriptors close-on-exec:
// they reach a child only as one of its standard handles). The size hint sets the pipe's capacity
// when it is larger than the default.
BOOL CreatePipe(HANDLE* read_pipe, HANDLE* write_pipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);
// The bytes a pipe (or file) holds for reading now, without taking them; data may be null.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD buffer_size, DWORD* bytes_read, DWORD* total_available,
                   DWORD* bytes_left_this_message);
// Only HANDLE_FLAG_INHERIT is known, on file and pipe handles. Clearing it makes the descriptor
// close-on-exec; setting it has no counterpart (only the standard handles reach a child, see
// CreateProcessW): FALSE with ERROR_NOT_SUPPORTED.
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);
// HANDLE_FLAG_INHERIT when the descriptor would survive an exec (it is not close-on-exec).
BOOL GetHandleInformation(HANDLE object, DWORD* flags);

constexpr DWORD PIPE_WAIT = 0x00000000u;
constexpr DWORD PIPE_NOWAIT = 0x00000001u;
// PIPE_NOWAIT makes reads on an empty pipe fail at once with ERROR_NO_DATA (O_NONBLOCK).
BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* max_collection, DWORD* collect_timeout);

namespace platform {

// The splitter of Windows command lines into arguments (the framework's str::split_command_line,
// UTF-16 form): argv and buffer may be null to measure; counts include the final null entry and
// the terminators.
using command_line_splitter = void (*)(const char16_t* line, char16_t** argv, char16_t* buffer,
                                       int& argument_count, int& character_count);
void set_command_line_splitter(command_line_splitter splitter);
command_line_splitter get_command_line_splitter();

// The arguments and the environment ("name=value" entries) of a process of this user, from
// /proc/<id>/cmdline and /proc/<id>/environ; false when they cannot be read.
bool process_arguments(DWORD process_id, std::vector<std::string>& arguments);
bool process_environment(DWORD process_id, std::vector<std::string>& entries);
// Asks a process of this user to end (SIGTERM), waits up to the time for it to be gone (or a
// zombie), then kills it (SIGKILL). 1: it ended when asked; 2: it was killed; 0: it could not be
// signalled.
int close_or_kill_process(DWORD process_id, DWORD milliseconds);
// Every process id in /proc, ascending.
std::vector<DWORD> process_ids();

// The full path of a running process's executable (/proc/<id>/exe); empty when it cannot be read.
std::string process_executable_path(DWORD process_id);

}  // namespace platform
