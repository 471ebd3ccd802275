// Kernel calls under their Windows names: heaps, critical sections, thread-local slots, clocks,
// modules, file mapping, random source, last-error codes, temporary folder and sleep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/win_types.h"

using HMODULE = struct module_handle_tag*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD MAX_PATH = 260;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// ---- last error -------------------------------------------------------------------------------
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_TIMEOUT = 1460;

DWORD GetLastError();
void SetLastError(DWORD code);

namespace platform {
// The one errno -> Win32 error code map; unknown numbers give ERROR_INVALID_FUNCTION.
DWORD win32_error_from_errno(int error_number);
// Sets the calling thread's last error from errno (or the given number) and returns the code.
DWORD set_last_error_from_errno();
DWORD set_last_error_from_errno(int error_number);
}  // namespace platform

// ---- heaps ----------------------------------------------------------------------------------
constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

// A heap here is a handle over the C allocator (every heap is growable; a maximum is refused).
HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
BOOL HeapDestroy(HANDLE heap);
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// ---- working set -----------------------------------------------------------------------------
constexpr DWORD ERROR_NOT_LOCKED = 158;
// Nothing is locked here (VirtualLock is not offered), so every range is one of pages that are not
// locked: they leave the working set, as Windows does with such pages, and the answer is Windows'
// for them, FALSE with ERROR_NOT_LOCKED. Pages of a file go back to the system and are read again
// when next touched, their content unchanged; private memory stays unless the system can swap it.
// A null address or a size of 0: ERROR_INVALID_PARAMETER.
BOOL VirtualUnlock(LPVOID address, SIZE_T size);

// ---- critical sections -----------------------------------------------------------------------
// A recursive pthread mutex in opaque storage plus the owner and recursion count Windows shows.
struct CRITICAL_SECTION {
  alignas(8) unsigned char Opaque[48];
  std::uint64_t OwningThread;  // kernel thread id of the owner, 0 when free
  LONG RecursionCount;
  DWORD SpinCount;
  DWORD Initialized;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spin_count, DWORD flags);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaving a section the caller does not own changes nothing (Windows would corrupt it).
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// ---- threads (the least the lowest layer needs) ----------------------------------------------
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();
void Sleep(DWORD milliseconds);

// number * numerator / denominator in 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit in 32 bits.
int MulDiv(int number, int numerator, int denominator);

// ---- thread-local slots ---------------------------------------------------------------------
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;
// Slots are thread_local arrays of TLS_MINIMUM_AVAILABLE * 16 entries.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

// ---- clocks --------------------------------------------------------------------------------
// The counter is CLOCK_MONOTONIC in nanoseconds; the frequency is 10^9.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// ---- process ---------------------------------------------------------------------------------
// The affinity of the calling thread's scheduling set (sched_getaffinity), low 64 processors.
BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* process_mask, DWORD_PTR* system_mask);

// ---- modules -------------------------------------------------------------------------------
// A null module names the main executable (/proc/self/exe).
DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);
HMODULE GetModuleHandleA(LPCSTR module_name);
HMODULE LoadLibraryA(LPCSTR file_name);
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL FreeLibrary(HMODULE module);

// ---- files (what mapping needs) --------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Files are handles over file descriptors; the sharing mode is not enforced.
HANDLE CreateFileA(LPCSTR file_name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags_and_attributes, HANDLE template_file);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
// Closes file, mapping, process and waitable (event, mutex, semaphore) handles.
BOOL CloseHandle(HANDLE object);

// Reads and writes on file and pipe handles; overlapped operation is refused (ERROR_NOT_SUPPORTED).
// A read from a pipe whose writer is gone fails with ERROR_BROKEN_PIPE; a write to a pipe whose
// reader is gone fails with ERROR_NO_DATA (SIGPIPE is held back).
constexpr DWORD ERROR_NO_DATA = 232;
// The record of an asynchronous read (ReadFileEx, kernel_sync.h); Internal is STATUS_PENDING (259)
// while the read waits, then the read's error code, InternalHigh the bytes it placed.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, DWORD* bytes_read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, DWORD* bytes_written, OVERLAPPED* overlapped);

namespace platform {
// A file handle owning the descriptor (pipe ends are made this way); INVALID_HANDLE_VALUE on failure.
HANDLE file_handle_from_fd(int fd);
// The descriptor under a file handle, or -1.
int file_handle_fd(HANDLE file);
// CloseHandle's hook for process handles (kernel_process): true when it was one and is closed now.
bool close_process_handle(HANDLE handle);
}  // namespace platform

// ---- file mapping ----------------------------------------------------------------------------
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

// A mapping of a file (or of anonymous memory with INVALID_HANDLE_VALUE). A size larger than the
// file grows the file to it, as Windows does; a size of 0 maps the whole file. Names are refused
// with ERROR_NOT_SUPPORTED.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD size_high,
                          DWORD size_low, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base_address);
BOOL FlushViewOfFile(LPCVOID base_address, SIZE_T bytes);

// ---- random source --------------------------------------------------------------------------
namespace platform {
// Fills the buffer from getrandom(2), or from the fixed deterministic source when selected
// (set_fixed_random_source or the environment variable ZELQ_RANDOM=fixed[:seed]).
bool random_bytes(void* buffer, std::size_t size);
// Fills the buffer from getrandom(2) whatever source is selected: for keys, nonces and salts,
// which must never repeat. False (ERROR_GEN_FAILURE or the system's code) when it cannot.
bool secret_random_bytes(void* buffer, std::size_t size);
// Selects the fixed source with a seed (restarting its sequence), or the system source again.
void set_fixed_random_source(bool fixed, std::uint64_t seed = 0);
// Makes both calls above fail (a source that has run dry), or work again: for tests of what a
// caller does without random bytes.
void set_failing_random_source(bool failing);
}  // namespace platform

// ---- temporary folder -------------------------------------------------------------------------
// A private per-user folder (mode 0700): $XDG_RUNTIME_DIR/zelq-tmp/, else $TMPDIR (or /tmp)
// /zelq-<uid>/, created on first use; the text ends with '/'. Returns the length without the
// terminator, the needed size when the buffer is too small, or 0 on failure.
DWORD GetTempPathW(DWORD buffer_length, LPWSTR buffer);
DWORD GetTempPathA(DWORD buffer_length, LPSTR buffer);
