// Thread calls under their Windows names: creation (also suspended), the current-thread
// pseudo-handle, exit codes, priorities, affinity and handle duplication. A thread handle is a
// waitable object of the waitable core, signalled when the thread has ended.
#pragma once

#include "platform/kernel/kernel.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004u;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000u;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

constexpr DWORD THREAD_ALL_ACCESS = 0x001FFFFFu;
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001u;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002u;

constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;

// A detached pthread runs the routine; its return value becomes the exit code. The id is the
// kernel thread id (what GetCurrentThreadId answers on that thread). A stack size of 0 takes the
// default; smaller sizes than the platform can run on are raised. Security attributes are ignored.
// CREATE_SUSPENDED holds the routine back until ResumeThread brings the suspend count to 0.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creation_flags, DWORD* thread_id);
// The pseudo-handle (HANDLE)-2 naming the calling thread; it needs no closing.
HANDLE GetCurrentThread();
// The previous suspend count; (DWORD)-1 with ERROR_INVALID_HANDLE for a bad handle. Threads
// that were not created suspended answer 0 and change nothing.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE until the thread has ended, then the routine's result. Handles stay valid after
// the end until closed, so a later wait or query answers as for an ended thread.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
DWORD GetThreadId(HANDLE thread);

// Priorities stand on the nice value of the kernel thread, relative to the process's nice value
// at first use: idle 19, lowest +10, below normal +5, normal +0, above normal -5, highest -10,
// time critical -20 (clamped to -20 .. 19). Lowering is always granted; raising beyond what the
// process may take (RLIMIT_NICE / CAP_SYS_NICE) fails with ERROR_PRIVILEGE_NOT_HELD. Values other
// than the seven above fail with ERROR_INVALID_PARAMETER; an ended thread with ERROR_INVALID_HANDLE.
BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN on failure.
int GetThreadPriority(HANDLE thread);
// The previous mask (the low 64 processors); 0 on failure: ERROR_INVALID_PARAMETER for an empty
// mask or one outside the process's mask.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);

// Duplicates thread handles (also the pseudo-handle, which yields a real handle to the calling
// thread) within the current process; the new handle is waitable like the first. Other handle
// kinds and other processes fail with ERROR_NOT_SUPPORTED; the access and inheritance are kept
// only as given (there is no child process that could inherit them).
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD desired_access, BOOL inherit_handle, DWORD options);

namespace platform {
// CloseHandle's hook for thread handles: true when the handle was one (and is closed now).
bool close_thread_handle(HANDLE handle);
// Names a thread of this process (its kernel thread id; -1 is the calling thread) for debuggers,
// ps and /proc: the name's first 15 bytes. False when no thread of this process has the id.
bool set_thread_name(DWORD thread_id, const char* name);
}  // namespace platform
