// Kernel calls on Linux: last error, heaps, critical sections, thread-local slots, clocks,
// affinity, sleep, modules, random source and the private temporary folder.
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_modules.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// ---- last error -------------------------------------------------------------------------------

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

namespace platform {

DWORD win32_error_from_errno(int error_number) {
  switch (error_number) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EFAULT: return ERROR_NOACCESS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EFBIG: return ERROR_DISK_FULL;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case EIO: return ERROR_READ_FAULT;
    case ERANGE: return ERROR_INSUFFICIENT_BUFFER;
    case EILSEQ: return ERROR_INVALID_NAME;
    default: return ERROR_INVALID_FUNCTION;
  }
}

DWORD set_last_error_from_errno(int error_number) {
  const DWORD code = win32_error_from_errno(error_number);
  SetLastError(code);
  return code;
}

DWORD set_last_error_from_errno() { return set_last_error_from_errno(errno); }

}  // namespace platform

// ---- heaps ----------------------------------------------------------------------------------
// Every heap block carries its requested size in a 16-byte prefix so HeapSize and the zeroing of
// grown bytes are exact. Small blocks live with the C allocator; blocks from 128 KiB up get pages
// of their own (mmap), so they come zeroed without a pass over them and grow in place or move
// without a copy (mremap). Under AddressSanitizer every block stays with the C allocator, so the
// sanitizer sees all of them.

namespace {

constexpr std::uint32_t heap_magic = 0x68656170;  // "heap"
struct heap_object {
  std::uint32_t magic = heap_magic;
};
heap_object g_process_heap;

struct heap_prefix {
  std::size_t size;    // the caller's size
  std::size_t mapped;  // bytes of the mapping that holds the block (| dirty_tail); 0 for a C allocator block
};
// Set in `mapped` when bytes past the caller's size may be other than zero (a reused mapping, a
// shrink). Without it the tail is untouched fresh pages, which a zeroing growth need not clear.
constexpr std::size_t dirty_tail = 1;
std::size_t mapped_length(const heap_prefix& prefix) { return prefix.mapped & ~dirty_tail; }
static_assert(sizeof(heap_prefix) == 16, "blocks keep the 16-byte alignment");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool map_large_blocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool map_large_blocks = false;
#else
constexpr bool map_large_blocks = true;
#endif
#else
constexpr bool map_large_blocks = true;
#endif
constexpr std::size_t mapped_threshold = 128 * 1024;

bool valid_heap(HANDLE heap) {
  return heap != nullptr && static_cast<heap_object*>(heap)->magic == heap_magic;
}

heap_prefix& prefix_of(void* block) { return *(static_cast<heap_prefix*>(block) - 1); }

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t mapping_bytes(std::size_t bytes) {
  const std::size_t page = page_size();
  return (bytes + sizeof(heap_prefix) + page - 1) & ~(page - 1);
}

bool wants_mapping(std::size_t bytes) { return map_large_blocks && bytes >= mapped_threshold; }

// Freed mappings kept for reuse (at most 8, 64 MiB together): unmapping costs the whole machine
// a TLB flush, so a program that makes and drops large blocks in turn reuses them instead.
struct mapping_cache {
  std::mutex lock;
  void* raw[8] = {};
  std::size_t length[8] = {};
  std::size_t total = 0;
};
mapping_cache& mappings() {
  static mapping_cache cache;
  return cache;
}
constexpr std::size_t cached_mapping_limit = 64u << 20;

// The smallest cached mapping of at least `length` bytes, or null. Its pages are resident, which
// a fresh mapping's are not: a block that grows into them later needs no page faults.
heap_prefix* reuse_mapping(std::size_t length) {
  mapping_cache& cache = mappings();
  std::lock_guard guard(cache.lock);
  int best = -1;
  for (int i = 0; i < 8; ++i) {
    if (cache.raw[i] == nullptr || cache.length[i] < length) continue;
    if (best < 0 || cache.length[i] < cache.length[best]) best = i;
  }
  if (best < 0) return nullptr;
  auto* prefix = static_cast<heap_prefix*>(cache.raw[best]);
  prefix->mapped = cache.length[best] | dirty_tail;
  cache.total -= cache.length[best];
  cache.raw[best] = nullptr;
  return prefix;
}

void release_mapping(void* raw, std::size_t length) {
  {
    mapping_cache& cache = mappings();
    std::lock_guard guard(cache.lock);
    if (cache.total + length <= cached_mapping_limit) {
      for (int i = 0; i < 8; ++i) {
        if (cache.raw[i] != nullptr) continue;
        cache.raw[i] = raw;
        cache.length[i] = length;
        cache.total += length;
        return;
      }
    }
  }
  ::munmap(raw, length);
}

// A mapping this large takes its fresh pages 2 MiB at a time where the kernel has them: a block
// written from end to end (a long array being read, a large text) then meets one page fault per
// 2 MiB instead of one per 4 KiB, which on a virtual machine costs several microseconds each, far
// more than the writing. Below it the unused tail a large page could leave resident would weigh.
constexpr std::size_t large_page_mapping = 4u << 20;
void advise_large_pages(void* raw, std::size_t length) {
#ifdef MADV_HUGEPAGE
  if (length >= large_page_mapping) (void)::madvise(raw, length, MADV_HUGEPAGE);
#else
  (void)raw;
  (void)length;
#endif
}

// A block of its own pages: fresh ones are zero by construction, reused ones are cleared.
void* map_block(std::size_t bytes, bool zero) {
  const std::size_t length = mapping_bytes(bytes);
  heap_prefix* prefix = reuse_mapping(length);
  if (prefix != nullptr) {
    if (zero) std::memset(prefix + 1, 0, bytes);
  } else {
    void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    advise_large_pages(raw, length);
    prefix = static_cast<heap_prefix*>(raw);
    prefix->mapped = length;
  }
  prefix->size = bytes;
  return prefix + 1;
}

}  // namespace

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T maximum_size) {
  if (maximum_size != 0) {
    // A fixed-size heap has no counterpart over the C allocator.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto* heap = new (std::nothrow) heap_object;
  if (heap == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return heap;
}

BOOL HeapDestroy(HANDLE heap) {
  if (!valid_heap(heap) || heap == &g_process_heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Blocks are not tracked per heap; a destroyed heap's blocks stay with the C allocator.
  static_cast<heap_object*>(heap)->magic = 0;
  delete static_cast<heap_object*>(heap);
  return TRUE;
}

HANDLE GetProcessHeap() { return &g_process_heap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (!valid_heap(heap) || bytes > SIZE_MAX / 2) {
    SetLastError(valid_heap(heap) ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (wants_mapping(bytes)) {
    void* block = map_block(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
  }
  auto* raw = static_cast<heap_prefix*>((flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes + sizeof(heap_prefix))
                                                                   : std::malloc(bytes + sizeof(heap_prefix)));
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  raw->size = bytes;
  raw->mapped = 0;
  return raw + 1;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  if (!valid_heap(heap) || block == nullptr) {
    SetLastError(valid_heap(heap) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  heap_prefix& prefix = prefix_of(block);
  const std::size_t old = prefix.size;
  if (bytes > SIZE_MAX / 2) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (prefix.mapped != 0) {
    const std::size_t needed = mapping_bytes(bytes);
    const std::size_t old_length = mapped_length(prefix);
    const std::size_t old_end = old_length - sizeof(heap_prefix);
    bool dirty = (prefix.mapped & dirty_tail) != 0;
    heap_prefix* moved = &prefix;
    // Growth takes half as much again as room, so that a block grown step by step remaps rarely;
    // a block that shrinks to a quarter gives its tail pages back.
    std::size_t length = old_length;
    if (needed > old_length) {
      length = std::max(needed, mapping_bytes(old_length + old_length / 2));
    } else if (bytes < old && needed < old_length / 4) {
      length = needed;
    }
    if (length != old_length) {
      const int may_move = (flags & HEAP_REALLOC_IN_PLACE_ONLY) ? 0 : MREMAP_MAYMOVE;
      void* raw = ::mremap(&prefix, old_length, length, may_move);
      if (raw == MAP_FAILED && length > needed) raw = ::mremap(&prefix, old_length, length = needed, may_move);
      if (raw == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      moved = static_cast<heap_prefix*>(raw);
      // A block that grew past the threshold, or moved: its new pages come large as well.
      if (length > old_length) advise_large_pages(raw, length);
    }
    // Pages the mapping gains are fresh zeros; the bytes past the old size within the old
    // mapping may hold what an earlier, longer use left there, unless none ever did.
    if ((flags & HEAP_ZERO_MEMORY) && bytes > old && dirty) {
      const std::size_t end = bytes < old_end ? bytes : old_end;
      if (end > old) std::memset(reinterpret_cast<char*>(moved + 1) + old, 0, end - old);
      if (end == old_end) dirty = false;
    }
    if (bytes < old) dirty = true;
    moved->size = bytes;
    moved->mapped = length | (dirty ? dirty_tail : 0);
    return moved + 1;
  }
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (bytes > old) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    prefix.size = bytes;
    return block;
  }
  if (wants_mapping(bytes)) {
    void* grown = map_block(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    if (grown == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::memcpy(grown, block, old < bytes ? old : bytes);
    std::free(&prefix);
    return grown;
  }
  auto* raw = static_cast<heap_prefix*>(std::realloc(&prefix, bytes + sizeof(heap_prefix)));
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & HEAP_ZERO_MEMORY) && bytes > old) std::memset(reinterpret_cast<char*>(raw + 1) + old, 0, bytes - old);
  raw->size = bytes;
  return raw + 1;
}

BOOL VirtualUnlock(LPVOID address, SIZE_T size) {
  if (address == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
#ifdef MADV_PAGEOUT
  // A kernel without it (before 5.4) leaves the pages where they are: only the working set's size
  // is at stake, never the content.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_PAGEOUT);
#endif
  SetLastError(ERROR_NOT_LOCKED);
  return FALSE;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (!valid_heap(heap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (block == nullptr) return TRUE;
  heap_prefix& prefix = prefix_of(block);
  if (prefix.mapped != 0) {
    release_mapping(&prefix, mapped_length(prefix));
  } else {
    std::free(&prefix);
  }
  return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID block) {
  if (!valid_heap(heap) || block == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return prefix_of(const_cast<void*>(block)).size;
}

// ---- threads ---------------------------------------------------------------------------------

namespace {
std::uint64_t current_tid() {
  thread_local const std::uint64_t tid = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  return tid;
}
}  // namespace

DWORD GetCurrentThreadId() { return static_cast<DWORD>(current_tid()); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) ::pause();
  }
  timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
  std::int64_t quotient = ((product < 0 ? -product : product) + divisor / 2) / divisor;
  if ((product < 0) != (denominator < 0)) quotient = -quotient;
  if (quotient > INT32_MAX || quotient < INT32_MIN) return -1;
  return static_cast<int>(quotient);
}

// ---- critical sections -----------------------------------------------------------------------

namespace {
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Opaque));
static_assert(alignof(pthread_mutex_t) <= 8);
pthread_mutex_t* section_mutex(LPCRITICAL_SECTION section) {
  return reinterpret_cast<pthread_mutex_t*>(section->Opaque);
}
std::atomic_ref<std::uint64_t> section_owner(LPCRITICAL_SECTION section) {
  return std::atomic_ref<std::uint64_t>(section->OwningThread);
}
}  // namespace

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spin_count, DWORD) {
  if (section == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(section, 0, sizeof(*section));
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int error = pthread_mutex_init(section_mutex(section), &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (error != 0) {
    platform::set_last_error_from_errno(error);
    return FALSE;
  }
  section->SpinCount = spin_count;
  section->Initialized = 1;
  return TRUE;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count) {
  return InitializeCriticalSectionEx(section, spin_count, 0);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionEx(section, 0, 0); }

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_lock(section_mutex(section));
  section_owner(section).store(current_tid(), std::memory_order_relaxed);
  ++section->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (pthread_mutex_trylock(section_mutex(section)) != 0) return FALSE;
  section_owner(section).store(current_tid(), std::memory_order_relaxed);
  ++section->RecursionCount;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section_owner(section).load(std::memory_order_relaxed) != current_tid()) return;
  if (--section->RecursionCount == 0) section_owner(section).store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(section_mutex(section));
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr || section->Initialized == 0) return;
  pthread_mutex_destroy(section_mutex(section));
  section->Initialized = 0;
}

// ---- thread-local slots ---------------------------------------------------------------------
// A freed slot must read null on every thread, as on Windows: each slot carries a generation, and
// a thread's value counts only while its stored generation matches.

namespace {
constexpr DWORD tls_slot_count = TLS_MINIMUM_AVAILABLE * 16;
struct tls_entry {
  LPVOID value;
  std::uint32_t generation;
};
thread_local tls_entry t_slots[tls_slot_count];
std::mutex g_tls_lock;
bool g_tls_used[tls_slot_count];
std::atomic<std::uint32_t> g_tls_generation[tls_slot_count];
}  // namespace

DWORD TlsAlloc() {
  std::lock_guard guard(g_tls_lock);
  for (DWORD i = 0; i < tls_slot_count; ++i) {
    if (!g_tls_used[i]) {
      g_tls_used[i] = true;
      g_tls_generation[i].fetch_add(1, std::memory_order_release);
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard guard(g_tls_lock);
  if (index >= tls_slot_count || !g_tls_used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_tls_used[index] = false;
  g_tls_generation[index].fetch_add(1, std::memory_order_release);
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (index >= tls_slot_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  const tls_entry& entry = t_slots[index];
  if (entry.generation != g_tls_generation[index].load(std::memory_order_acquire)) return nullptr;
  return entry.value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (index >= tls_slot_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_slots[index] = {value, g_tls_generation[index].load(std::memory_order_acquire)};
  return TRUE;
}

// ---- clocks --------------------------------------------------------------------------------

namespace {
std::uint64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}
}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  count->QuadPart = static_cast<LONGLONG>(monotonic_ns());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = 1000000000;
  return TRUE;
}

ULONGLONG GetTickCount64() { return monotonic_ns() / 1000000u; }
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

// ---- process ---------------------------------------------------------------------------------

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* process_mask, DWORD_PTR* system_mask) {
  if (process != GetCurrentProcess() || process_mask == nullptr || system_mask == nullptr) {
    SetLastError(process != GetCurrentProcess() ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) {
    platform::set_last_error_from_errno();
    return FALSE;
  }
  DWORD_PTR mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= DWORD_PTR{1} << cpu;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_CONF);
  DWORD_PTR all = online >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << (online > 0 ? online : 1)) - 1;
  *process_mask = mask;
  *system_mask = all | mask;
  return TRUE;
}

// ---- modules -------------------------------------------------------------------------------

namespace {

std::string module_path(HMODULE module) {
  if (module == nullptr) {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  if (map->l_name == nullptr || map->l_name[0] == '\0') return module_path(nullptr);
  return map->l_name;
}

// UTF-8 to UTF-16 for paths; malformed bytes become U+FFFD.
std::u16string utf16_from_utf8(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t code = 0xFFFD;
    std::size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead >> 5) == 6) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead >> 4) == 14) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead >> 3) == 30) {
      length = 4;
      code = lead & 0x07;
    } else {
      length = 0;
    }
    if (length > 1) {
      if (i + length > text.size()) {
        length = 0;
      } else {
        for (std::size_t k = 1; k < length; ++k) {
          const auto next = static_cast<unsigned char>(text[i + k]);
          if ((next >> 6) != 2) {
            length = 0;
            break;
          }
          code = (code << 6) | (next & 0x3F);
        }
      }
    }
    if (length == 0) {
      code = 0xFFFD;
      length = 1;
    }
    if (code >= 0x10000 && code <= 0x10FFFF) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(code > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

// Windows copy rule of GetModuleFileName: truncates, terminates, and reports the size on overflow.
template <typename Char>
DWORD copy_module_text(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (text.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() >= size) {
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = Char{};
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  buffer[text.size()] = Char{};
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
  return copy_module_text(module_path(module), file_name, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size) {
  return copy_module_text(utf16_from_utf8(module_path(module)), file_name, size);
}

HMODULE GetModuleHandleA(LPCSTR module_name) {
  void* handle = ::dlopen(module_name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The handle is not counted, as on Windows: the module stays loaded by whoever loaded it.
  if (module_name != nullptr) ::dlclose(handle);
  return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryA(LPCSTR file_name) {
  if (file_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The system libraries whose calls the platform itself offers come before any file.
  if (HMODULE builtin = platform::builtin_module(file_name)) return builtin;
  void* handle = ::dlopen(file_name, RTLD_NOW);
  if (handle == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
  // Ordinals (values below 65536 in place of a name) have no counterpart.
  if (module == nullptr || reinterpret_cast<std::uintptr_t>(proc_name) < 65536) {
    SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (platform::is_builtin_module(module)) {
    const FARPROC entry = platform::builtin_entry(module, proc_name);
    if (entry == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return entry;
  }
  void* symbol = ::dlsym(module, proc_name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (platform::is_builtin_module(module)) return TRUE;  // never unloaded
  if (module == nullptr || ::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- random source --------------------------------------------------------------------------

namespace {

std::mutex g_random_lock;
bool g_random_decided = false;
bool g_random_fixed = false;
bool g_random_failing = false;
std::uint64_t g_random_state = 0;

void decide_random_source() {
  if (g_random_decided) return;
  g_random_decided = true;
  const char* setting = std::getenv("ZELQ_RANDOM");
  if (setting != nullptr && std::strncmp(setting, "fixed", 5) == 0) {
    g_random_fixed = true;
    g_random_state = setting[5] == ':' ? std::strtoull(setting + 6, nullptr, 10) : 0;
  }
}

std::uint64_t split_mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

namespace platform {

void set_fixed_random_source(bool fixed, std::uint64_t seed) {
  std::lock_guard guard(g_random_lock);
  g_random_decided = true;
  g_random_fixed = fixed;
  g_random_state = seed;
}

void set_failing_random_source(bool failing) {
  std::lock_guard guard(g_random_lock);
  g_random_failing = failing;
}

bool secret_random_bytes(void* buffer, std::size_t size) {
  {
    std::lock_guard guard(g_random_lock);
    if (g_random_failing) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      set_last_error_from_errno();
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool random_bytes(void* buffer, std::size_t size) {
  {
    std::lock_guard guard(g_random_lock);
    decide_random_source();
    if (g_random_fixed && !g_random_failing) {
      auto* out = static_cast<unsigned char*>(buffer);
      for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = split_mix(g_random_state);
        std::memcpy(out + i, &word, size - i < 8 ? size - i : 8);
      }
      return true;
    }
  }
  return secret_random_bytes(buffer, size);
}

}  // namespace platform

// ---- temporary folder -------------------------------------------------------------------------

namespace {

// Creates (or accepts) a folder that is ours alone: a real directory owned by us, mode 0700.
bool private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    errno = EACCES;
    return false;
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string temp_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string path = std::string(runtime) + "/zelq-temp";
    if (private_folder(path)) return path + "/";
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string path = base + "/zelq-" + std::to_string(::getuid());
  if (private_folder(path)) return path + "/";
  return {};
}

template <typename Char>
DWORD copy_temp_text(const std::basic_string<Char>& text, Char* buffer, DWORD length) {
  if (text.empty()) {
    platform::set_last_error_from_errno();
    return 0;
  }
  if (buffer == nullptr || text.size() + 1 > length) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  buffer[text.size()] = Char{};
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetTempPathA(DWORD buffer_length, LPSTR buffer) { return copy_temp_text(temp_folder(), buffer, buffer_length); }

DWORD GetTempPathW(DWORD buffer_length, LPWSTR buffer) {
  const std::string path = temp_folder();
  if (path.empty()) return copy_temp_text(std::u16string(), buffer, buffer_length);
  return copy_temp_text(utf16_from_utf8(path), buffer, buffer_length);
}
