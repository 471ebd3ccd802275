// Waitable kernel objects under their Windows names: events, mutexes, semaphores and waits on one
// or several of them, all on one waitable core of our own.
#pragma once

#include <string>

#include "platform/kernel/kernel.h"

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080u;
constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0u;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

constexpr DWORD CREATE_MUTEX_INITIAL_OWNER = 0x00000001u;
constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD DELETE = 0x00010000u;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001u;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x00000002u;
constexpr DWORD EVENT_MODIFY_STATE = 0x00000002u;

// Names: "Global\\x" lives machine-wide, "Local\\x" and a plain "x" in the user's session (an empty
// name counts as none). Creating an object under a name that is in use gives the existing object
// with ERROR_ALREADY_EXISTS (its state and counts unchanged, an initial owner not taken); a name in
// use by an object of another kind gives null with ERROR_INVALID_HANDLE. Named events and
// semaphores are seen by this process only. Named mutexes are lock files with open-file-description
// locks ($XDG_RUNTIME_DIR/zelq/ for session names, the sticky folder /tmp/zelq-global/ for global
// ones): a mutex exists while some process holds it open, ownership is exclusive across processes,
// and a process that ends while owning it leaves it abandoned for the next taker. Security
// attributes are not applied: objects get the default security of the creating user (global lock
// files can be opened by other users for reading only, which lets them see the mutex but not own it).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes are recursive and owned by a thread; one whose owner ends while holding it is abandoned:
// its next taker gets WAIT_ABANDONED (+ index) and owns it.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCWSTR name);
HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES security, LPCWSTR name, DWORD flags, DWORD desired_access);
// Opens a mutex that exists (in this or another process); null with ERROR_FILE_NOT_FOUND when none.
HANDLE OpenMutexW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initial_count, LONG maximum_count, LPCSTR name);
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES security, LONG initial_count, LONG maximum_count, LPCWSTR name);
HANDLE CreateSemaphoreExW(LPSECURITY_ATTRIBUTES security, LONG initial_count, LONG maximum_count, LPCWSTR name,
                          DWORD flags, DWORD desired_access);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count);

// Timeouts in milliseconds, INFINITE for none, 0 for a poll. An alertable wait (and SleepEx with
// alertable set) first completes the calling thread's asynchronous reads (ReadFileEx) that have
// something to read: each routine runs on the waiting thread, and the wait answers
// WAIT_IO_COMPLETION without taking any object; while it waits, such a read becoming readable ends
// the wait the same way.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL alertable);
// Wait-any takes only the lowest signalled object; wait-all takes every object at once or none.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                               BOOL alertable);
// 0 when the time passed, WAIT_IO_COMPLETION when an alertable sleep completed reads.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// An asynchronous read of a file or pipe handle, completed on the calling thread: during one of its
// alertable waits once the handle has data (or its writer is gone), the read takes up to `size`
// bytes into the buffer and the routine is called with the error (0, or ERROR_BROKEN_PIPE /
// ERROR_HANDLE_EOF with 0 bytes at the end), the bytes read and the record. The read keeps a
// descriptor of its own, so closing the handle meanwhile does not redirect it; the buffer and the
// record must live until the routine ran or the read was cancelled.
using LPOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD error, DWORD bytes, LPOVERLAPPED overlapped);
BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD size, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE routine);
// Ends the calling thread's asynchronous reads of the handle. Their routines are not called (the
// system would call them later with ERROR_OPERATION_ABORTED, when the owner of the buffer may be
// gone); FALSE with ERROR_NOT_FOUND when there was none.
BOOL CancelIo(HANDLE file);

// Condition variables over critical sections. A sleep leaves the section (however deeply the caller
// holds it), waits for a wake that comes after the sleep began, and enters it again as deep as
// before; wakes may be spurious, as the system allows. FALSE with ERROR_TIMEOUT when the time
// passed, ERROR_NOT_OWNER when the caller does not hold the section.
struct CONDITION_VARIABLE {
  void* Ptr;
};
using PCONDITION_VARIABLE = CONDITION_VARIABLE*;
void InitializeConditionVariable(PCONDITION_VARIABLE variable);
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section, DWORD milliseconds);
void WakeConditionVariable(PCONDITION_VARIABLE variable);
void WakeAllConditionVariable(PCONDITION_VARIABLE variable);

namespace platform {
// A waitable over a file descriptor, for the stand-ins that wait on the system (display
// connections, sockets, change notifications): signalled while the descriptor is readable, hung
// up or in error; waiting never reads it. The core keeps the descriptor until the last handle is
// closed, then gives it to on_close (which must not call back into this core), or closes it.
using fd_close_hook = void (*)(void* context, int fd);
HANDLE make_fd_waitable(int fd, fd_close_hook on_close = nullptr, void* context = nullptr);
// The descriptor of such a waitable, -1 for any other handle.
int fd_of_waitable(HANDLE handle);
// Whether a wait by the calling thread would succeed now; nothing is taken (an auto-reset event
// keeps its signal). False for a handle that is not waitable.
bool waitable_ready(HANDLE handle);
// Whether the calling thread owns the mutex (false for any other handle).
bool mutex_owned_by_caller(HANDLE mutex);
// CloseHandle's hook: closes the handle when it is one of the waitable objects here (true), else
// false and nothing happens. The object lives on while a wait or an owning thread still uses it.
bool close_sync_handle(HANDLE handle);
}  // namespace platform
