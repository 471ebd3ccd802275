// Kernel calls: error map, heaps, critical sections, thread-local slots, clocks, modules, file
// mapping, opening below a folder, the random source and the private temporary folder.
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The last error belongs to one thread: after ENOENT is stored here, a new thread still reads
// ERROR_SUCCESS. The reset at the end keeps the stored code from leaking into later tests of the
// same process.
TEST(kernel_errors, errno_maps_to_win32_codes) {
  struct {
    int error_number;
    DWORD code;
  } const cases[] = {{0, ERROR_SUCCESS},           {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND},
                     {EACCES, ERROR_ACCESS_DENIED}, {EEXIST, ERROR_ALREADY_EXISTS}, {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
                     {ENOSPC, ERROR_DISK_FULL},     {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
                     {EXDEV, ERROR_NOT_SAME_DEVICE}};
  for (const auto& c : cases) EXPECT_EQ(platform::win32_error_from_errno(c.error_number), c.code) << c.error_number;
  platform::set_last_error_from_errno(ENOENT);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::thread([] { EXPECT_EQ(GetLastError(), ERROR_SUCCESS); }).join();
  SetLastError(ERROR_SUCCESS);
}

// U+1F600 is the pair D83D DE00 in UTF-16 and becomes the four bytes F0 9F 98 80. A surrogate
// without its partner becomes U+FFFD, the bytes EF BF BD, and the text after it is still
// converted, as the row ending in x shows.
TEST(kernel_text, utf16_to_utf8_pairs_surrogates_and_replaces_lone_ones) {
  struct row {
    std::u16string in;
    std::string out;
  };
  const row rows[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)) + u"x", "\xef\xbf\xbdx"},  // high surrogate alone
      {std::u16string(1, char16_t(0xDE00)), "\xef\xbf\xbd"},          // low surrogate alone
  };
  // Passed without a length, the text ends at its terminating zero, so a row cannot carry an
  // embedded zero.
  for (const row& r : rows) EXPECT_EQ(platform::utf8_of_utf16(r.in.c_str()), r.out);
  // A counted text stops at its length, even inside a pair.
  const std::u16string pair = u"\U0001F600";
  // The length counts UTF-16 units: with 1 only D83D may be looked at, so the result is one U+FFFD
  // although DE00 follows in memory.
  EXPECT_EQ(platform::utf8_of_utf16(pair.data(), 1), "\xef\xbf\xbd");
  EXPECT_EQ(platform::utf8_of_utf16(nullptr), "");
}

TEST(kernel_text, system_messages_name_the_codes_the_stand_ins_set) {
  char buffer[256];
  ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0,
                           buffer, sizeof buffer, nullptr),
            0u);
  EXPECT_STREQ(buffer, "The file does not exist.\r\n");
  char* allocated = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
  // hence the cast, and the size of 0 is only a minimum. The caller owns the block that comes back
  // and releases it with LocalFree.
  ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 1813, 0,
                           reinterpret_cast<LPSTR>(&allocated), 0, nullptr),
            0u);
  EXPECT_STREQ(allocated, "The program has no resources of this type.\r\n");
  LocalFree(allocated);
  // A code no stand-in sets has no text; modules carry no message tables.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 4242, 0, buffer, sizeof buffer, nullptr), 0u);
  // Each refusal has its own code: an unknown number is a message not found, while asking a module
  // is not supported at all.
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 2, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // As a part of a sentence.
  EXPECT_EQ(platform::error_text(ERROR_NOT_SUPPORTED), "this is not supported (error 50)");
  // Without a text the number stands alone, so a caller can still put the result into a sentence.
  EXPECT_EQ(platform::error_text(4242), "error 4242");
}

TEST(kernel_heap, zeroed_growth_and_exact_sizes) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  // The size asked for is reported back exactly, 10 and not a rounded-up capacity; the zeroing
  // growth below relies on knowing where the old bytes end.
  auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 10));
  EXPECT_EQ(HeapSize(heap, 0, p), 10u);
  // The fill tells old bytes from new ones: after growing from 10 to 100, byte 9 must still be
  // 0xAA, while bytes 10 and 99, the first and last gained, must be 0.
  std::memset(p, 0xAA, 10);
  p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 100));
  EXPECT_EQ(p[9], 0xAA);
  EXPECT_EQ(p[10], 0);
  EXPECT_EQ(p[99], 0);
  // A refused in-place growth returns null and leaves the block as it was, so p keeps its value
  // and is still the one to free.
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 200), nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, p));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(heap));
  // The process heap is shared by the whole process and refuses to be destroyed; a heap with a
  // fixed maximum size, here 4096, is refused at creation.
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  EXPECT_EQ(HeapCreate(0, 0, 4096), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Large blocks live in mappings of their own, reused after a free and shrunk in place: a zeroing
// growth must clear whatever an earlier, longer use left, and need not clear fresh pages.
TEST(kernel_heap, zeroed_growth_of_large_blocks_after_reuse_and_shrink) {
  const HANDLE heap = GetProcessHeap();
  constexpr std::size_t large = 1u << 20;
  // Looks at the half-open range from `from` up to but not including `to`, so a block's old size
  // can be passed directly as the start of its new part.
  auto all_zero = [](const unsigned char* p, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (p[i] != 0) return false;
    return true;
  };
  auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, large));
  ASSERT_NE(p, nullptr);
  // Every byte is made non-zero, so whatever the shrink leaves behind in the upper half would show
  // up as 0xAB if a later growth forgot to clear it.
  std::memset(p, 0xAB, large);
  // Shrunk, then grown back in small steps and at once.
  p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, large / 2));
  ASSERT_NE(p, nullptr);
  // Grows from 512 KiB back to 1 MiB in 128 steps of 4 KiB. Each step has to clear just the part
  // it gains, since clearing more would destroy kept bytes and clearing less would expose old
  // ones.
  for (std::size_t n = large / 2 + 4096; n <= large; n += 4096) {
    p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, n));
    ASSERT_NE(p, nullptr);
  }
  // The last byte of the kept half survives and the byte after it is zero, which pins the start of
  // the clearing to the size after the shrink.
  EXPECT_EQ(p[large / 2 - 1], 0xAB);
  EXPECT_TRUE(all_zero(p, large / 2, large));
  // A different value from the first fill, written over the full length just before the free, so
  // the next allocation may meet stale bytes anywhere in a reused block.
  std::memset(p, 0xCD, large);
  EXPECT_TRUE(HeapFree(heap, 0, p));
  // The freed mapping comes back for a smaller request; its tail holds the old bytes.
  auto* q = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, large / 4));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(all_zero(q, 0, large / 4));
  // Growth from 256 KiB to 2 MiB passes the 1 MiB that the freed block had, so the steps cover
  // both pages that may hold 0xCD and pages beyond the old use.
  for (std::size_t n = large / 4 + 4096; n <= 2 * large; n += 4096) {
    q = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, q, n));
    ASSERT_NE(q, nullptr);
  }
  EXPECT_TRUE(all_zero(q, 0, 2 * large));
  EXPECT_TRUE(HeapFree(heap, 0, q));
}

TEST(kernel_critical_section, recursive_owner_tracked_and_foreign_leave_ignored) {
  CRITICAL_SECTION section;
  ASSERT_TRUE(InitializeCriticalSectionEx(&section, 4000, 0));
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // The owner may enter again, and each entry counts: one Enter and one successful TryEnter make
  // 2, so two calls of Leave are needed to give the section up.
  EXPECT_EQ(section.RecursionCount, 2);
  // Joined before the count is read again, so the foreign attempts are over and the main thread
  // reads the field without a race.
  std::thread([&section] {
    EXPECT_FALSE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section);  // not the owner: changes nothing
  }).join();
  EXPECT_EQ(section.RecursionCount, 2);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  // The owner is cleared only by the Leave that brings the count to zero; a zero here means that
  // no thread holds the section.
  EXPECT_EQ(section.OwningThread, 0u);
  // Another thread getting in proves that the section was really released. It leaves again before
  // the section is deleted, which must not happen while a thread is inside.
  std::thread([&section] {
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section);
  }).join();
  DeleteCriticalSection(&section);
}

TEST(kernel_tls, values_are_per_thread_and_a_freed_slot_reads_null) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int value = 0;
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_TRUE(TlsSetValue(slot, &value));
  EXPECT_EQ(TlsGetValue(slot), &value);
  // The slot number is shared by all threads but its value is not: the new thread sees null where
  // this one stored &value.
  std::thread([slot] { EXPECT_EQ(TlsGetValue(slot), nullptr); }).join();
  EXPECT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
  // The index just freed may be handed out again, and it still held &value at that time. A new
  // owner must read null and not the pointer of the previous one.
  const DWORD again = TlsAlloc();
  EXPECT_EQ(TlsGetValue(again), nullptr);
  TlsFree(again);
  // An index far past the guaranteed minimum number of slots must be refused and not written to.
  EXPECT_FALSE(TlsSetValue(TLS_MINIMUM_AVAILABLE * 16, nullptr));
}

TEST(kernel_clock, counters_advance_with_sleep) {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER before{};
  LARGE_INTEGER after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // A frequency of 1000000000 makes one count a nanosecond, so the 20 ms sleep below has to show
  // as at least 20000000 counts.
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  // Taken before the counter and compared after it, so the milliseconds measured enclose the whole
  // sleep. Only lower bounds are expected, as a sleep may last longer on a busy machine.
  const ULONGLONG ticks = GetTickCount64();
  QueryPerformanceCounter(&before);
  Sleep(20);
  QueryPerformanceCounter(&after);
  EXPECT_GE(after.QuadPart - before.QuadPart, 20000000);
  EXPECT_GE(GetTickCount64() - ticks, 20u);
}

TEST(kernel_process, affinity_mask_names_at_least_one_processor) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_NE(process, 0u);
  // Holds only if each processor of the process mask is also in the system mask.
  EXPECT_EQ(process & system, process);
  EXPECT_FALSE(GetProcessAffinityMask(reinterpret_cast<HANDLE>(0x1234), &process, &system));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(kernel_module, file_names_libraries_and_entry_points) {
  char narrow[4096];
  const DWORD length = GetModuleFileNameA(nullptr, narrow, sizeof(narrow));
  ASSERT_GT(length, 0u);
  // The name is that of the test program itself, so renaming its build target means changing this
  // line.
  EXPECT_EQ(std::filesystem::path(narrow).filename(), "test_platform");
  char16_t wide[4096];
  // Both forms give the same length only while the path is plain ASCII, as one counts bytes and
  // the other UTF-16 units.
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4096), length);
  char tiny[4];
  // A path that does not fit is cut: the answer is the buffer size 4, with three characters and a
  // terminator stored. The last error is what tells this from a path that fits.
  EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof(tiny)), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tiny[3], '\0');

  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  HMODULE library = LoadLibraryA("libm.so.6");
  ASSERT_NE(library, nullptr);
  // The entry point comes back as an untyped function pointer; the cast has to match the real
  // signature of cos, or the call is undefined.
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(library, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(GetProcAddress(library, "no_such_entry_point"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A module handle is found only for a library already loaded, so this is asked before
  // FreeLibrary.
  EXPECT_NE(GetModuleHandleA("libm.so.6"), nullptr);
  EXPECT_TRUE(FreeLibrary(library));
  EXPECT_EQ(LoadLibraryA("libno_such_library.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// Gives each test a file name of its own process, so parallel runs do not disturb each other. The
// file is removed before the test as well as after it, so one left by an aborted run cannot change
// the creation modes seen.
class kernel_mapping : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[1040];
    ASSERT_GT(GetTempPathA(sizeof(folder), folder), 0u);
    // The temporary folder's name ends in a separator, so the file name is appended directly.
    path = std::string(folder) + "kernel_mapping_" + std::to_string(GetCurrentProcessId());
    std::remove(path.c_str());
  }
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

TEST_F(kernel_mapping, writable_mapping_grows_the_file_and_views_share_bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The size is split into a high and a low half, 0 and 8192. The file is new and empty, and
  // creating the writable mapping is what extends it.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetFileSize(file, nullptr), 8192u);
  // A length of 0 maps everything from the offset to the end. The second view starts at byte 4096,
  // so its b[0] is the same byte as a[4096].
  auto* a = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  auto* b = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 4096));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a[4096] = 'x';
  EXPECT_EQ(b[0], 'x');
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 100, 10), nullptr);  // offset not page-aligned
  EXPECT_TRUE(UnmapViewOfFile(a));
  EXPECT_TRUE(UnmapViewOfFile(b));
  // The first unmap ended this view, so the same address no longer names one and the second call
  // fails without touching anything.
  EXPECT_FALSE(UnmapViewOfFile(b));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(kernel_mapping, read_only_mapping_never_changes_the_file) {
  // The stream is a temporary and closes at the end of the statement, so the 12 bytes are in the
  // file before it is opened below.
  std::ofstream(path, std::ios::binary) << "twelve bytes";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A read-only mapping cannot extend its file, so 4096 bytes over a file of 12 are refused; size
  // 0 in the next call takes the file's own length.
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 4096, nullptr), nullptr);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The length is given explicitly because the file's bytes carry no terminator.
  EXPECT_EQ(std::string(view, 12), "twelve bytes");
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(std::filesystem::file_size(path), 12u);
  // Without a file the mapping would be plain shared memory; it is the name that gets it refused
  // as not supported.
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, "Local\\named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(kernel_mapping, file_creation_modes) {
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  // CREATE_NEW on an existing file fails with ERROR_FILE_EXISTS, while OPEN_ALWAYS below succeeds
  // and still sets ERROR_ALREADY_EXISTS, to say that the file was not created by this call. The
  // last error must therefore be read before any other call.
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(file);
  EXPECT_FALSE(CloseHandle(file));
}

TEST(kernel_random, fixed_source_repeats_and_system_source_differs) {
  // 37 is odd, so a source that fills whole words also has to produce a short tail.
  unsigned char a[37];
  unsigned char b[37];
  platform::set_fixed_random_source(true, 42);
  ASSERT_TRUE(platform::random_bytes(a, sizeof(a)));
  // Setting the same seed again restarts the sequence; without this the second buffer would hold
  // the bytes that follow the first.
  platform::set_fixed_random_source(true, 42);
  ASSERT_TRUE(platform::random_bytes(b, sizeof(b)));
  EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
  // Leaves the system source active for the tests that follow, and `a` still holds the seeded
  // bytes to compare with.
  platform::set_fixed_random_source(false);
  ASSERT_TRUE(platform::random_bytes(b, sizeof(b)));
  EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
}

// Keys, nonces and salts never come from the repeatable source, and a source that has run dry
// fails both calls rather than handing out anything.
TEST(kernel_random, secrets_ignore_the_fixed_source_and_a_dry_source_fails) {
  unsigned char a[32];
  unsigned char b[32];
  platform::set_fixed_random_source(true, 42);
  ASSERT_TRUE(platform::secret_random_bytes(a, sizeof(a)));
  // Seeded the same way before both calls: if the secret bytes came from the fixed source, the two
  // buffers would be equal.
  platform::set_fixed_random_source(true, 42);
  ASSERT_TRUE(platform::secret_random_bytes(b, sizeof(b)));
  EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
  platform::set_failing_random_source(true);
  SetLastError(0);
  // The fixed source is still switched on here, so the failing switch takes precedence over it.
  // The last error was set to 0 before, so the code read below comes from these calls.
  EXPECT_FALSE(platform::random_bytes(a, sizeof(a)));
  EXPECT_FALSE(platform::secret_random_bytes(a, sizeof(a)));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  // Both switches outlive the test and are put back; the last call shows that the source works
  // again.
  platform::set_failing_random_source(false);
  platform::set_fixed_random_source(false);
  EXPECT_TRUE(platform::secret_random_bytes(a, sizeof(a)));
}

// A served folder with links planted in it (out of it by an absolute and by a relative target, to
// a folder out of it, to /etc, and one that stays inside), a FIFO, and a second name for the
// folder through a link of its own, which is allowed.
class kernel_below : public ::testing::Test {
protected:
  void SetUp() override {
    char temp[1040];
    ASSERT_GT(GetTempPathA(sizeof(temp), temp), 0u);
    base = std::string(temp) + "kernel_below_" + std::to_string(GetCurrentProcessId());
    namespace fs = std::filesystem;
    // A tree left by an earlier run has to go first, as creating a link or a FIFO fails when the
    // name exists.
    fs::remove_all(base);
    fs::create_directories(base + "/outside");
    fs::create_directories(base + "/root/sub/deeper");
    fs::create_directories(base + "/root/dir");
    std::ofstream(base + "/outside/secret.txt") << "secret";
    std::ofstream(base + "/root/plain.txt") << "plain";
    std::ofstream(base + "/root/sub/inner.txt") << "inner";
    fs::create_symlink(base + "/outside/secret.txt", base + "/root/absolute.txt");
    // A relative target is resolved from the folder that holds the link: this one leads from root
    // to outside, and the one in root/sub needs one more step up.
    fs::create_symlink("../outside/secret.txt", base + "/root/relative.txt");
    fs::create_symlink("plain.txt", base + "/root/inside.txt");
    fs::create_symlink("/etc", base + "/root/etc");
    fs::create_symlink("../../outside", base + "/root/sub/out");
    fs::create_symlink("root", base + "/alias");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // lookup that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((base + "/root/fifo").c_str(), 0600), 0);
  }
  // Removes the links themselves and does not follow them, so /etc and its content stay untouched.
  void TearDown() override { std::filesystem::remove_all(base); }
  std::string base;
};

// Runs each name through both lookups and both names of the folder. Links and parent steps are
// refused even where they lead back inside, as with inside.txt and sub/../plain.txt; doubled
// slashes, a dot and a slash at either end are accepted.
TEST_F(kernel_below, kernel_lookup_and_walk_refuse_the_same_names) {
  constexpr DWORD link_refused = 1921;  // ERROR_CANT_RESOLVE_FILENAME
  struct row {
    const char* relative;
    const char* content;  // null: refused
    DWORD error;          // 0: whatever the walk answers
  } const rows[] = {
      {"plain.txt", "plain", 0},
      {"/sub/inner.txt", "inner", 0},
      {"sub//./inner.txt/", "inner", 0},
      {"absolute.txt", nullptr, link_refused},
      {"relative.txt", nullptr, link_refused},
      {"inside.txt", nullptr, link_refused},
      {"etc/passwd", nullptr, 0},
      {"sub/out/secret.txt", nullptr, 0},
      {"../outside/secret.txt", nullptr, ERROR_ACCESS_DENIED},
      {"sub/../plain.txt", nullptr, ERROR_ACCESS_DENIED},
      {"dir", nullptr, 0},
      {"sub/deeper/", nullptr, 0},
      {"fifo", nullptr, ERROR_ACCESS_DENIED},
      {"", nullptr, 0},
      {"missing.txt", nullptr, ERROR_FILE_NOT_FOUND},
      {"plain.txt/more", nullptr, 0},
  };
  for (const row& r : rows) {
    // Holds the first refusal's code for the current name. For etc/passwd, whose row gives no
    // code, the walk below /root sets it, and the kernel lookup and both tries below /alias must
    // then give the same one.
    DWORD walk_error = 0;
    for (const char* folder : {"/root", "/alias"}) {
      for (const platform::below_lookup lookup : {platform::below_lookup::walk, platform::below_lookup::kernel}) {
        const std::string where = std::string(r.relative) + " below " + folder +
                                  (lookup == platform::below_lookup::walk ? " by the walk" : " by the kernel");
        // Starts at -1, which no file has as its size, so a refused open can be seen to leave it
        // alone.
        std::int64_t size = -1;
        HANDLE file = platform::open_file_below((base + folder).c_str(), r.relative, &size, lookup);
        if (r.content == nullptr) {
          EXPECT_EQ(file, INVALID_HANDLE_VALUE) << where;
          if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
          const DWORD error = GetLastError();
          if (walk_error == 0) walk_error = error;
          EXPECT_EQ(error, r.error != 0 ? r.error : walk_error) << where;
          EXPECT_EQ(size, -1) << where;
          continue;
        }
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << where;
        char buffer[16] = {};
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr)) << where;
        EXPECT_EQ(std::string(buffer, got), r.content) << where;
        EXPECT_EQ(size, static_cast<std::int64_t>(std::strlen(r.content))) << where;
        CloseHandle(file);
      }
    }
  }
}

TEST_F(kernel_below, read_at_an_offset_leaves_the_position) {
  HANDLE file = platform::open_file_below((base + "/root").c_str(), "plain.txt");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  DWORD got = 0;
  // Two bytes from offset 2 of "plain" are "ai". Offset 5 is exactly the end and gives success
  // with 0 bytes, not an error.
  EXPECT_TRUE(platform::read_file_at(file, 2, buffer, 2, &got));
  EXPECT_EQ(std::string(buffer, got), "ai");
  EXPECT_TRUE(platform::read_file_at(file, 5, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  // An ordinary read still begins at the first byte, which shows that neither read at an offset
  // moved the handle's position.
  EXPECT_TRUE(ReadFile(file, buffer, 3, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "pla");
  EXPECT_FALSE(platform::read_file_at(file, -1, buffer, 1, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(file);
  EXPECT_FALSE(platform::read_file_at(file, 0, buffer, 1, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(kernel_temp, private_folder_with_trailing_separator) {
  char16_t wide[1040];
  const DWORD length = GetTempPathW(1040, wide);
  ASSERT_GT(length, 0u);
  // The length leaves out the terminator, so the last character is at length - 1.
  EXPECT_EQ(wide[length - 1], u'/');
  char narrow[1040];
  ASSERT_EQ(GetTempPathA(sizeof(narrow), narrow), length);
  const auto status = std::filesystem::status(narrow);
  EXPECT_TRUE(std::filesystem::is_directory(status));
  // Exactly mode 0700: the comparison covers all permission bits, so any right for the group or
  // others fails it.
  EXPECT_EQ(status.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  char small[2];
  // When the buffer is too small the answer is the size needed, terminator included, hence one
  // more than the length of a successful call.
  EXPECT_EQ(GetTempPathA(sizeof(small), small), length + 1);
}

}  // namespace

namespace {

// The resident kilobytes /proc/self/smaps gives the mapping that starts at `start`.
long resident_kib_of(const void* start) {
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  // Set at each mapping's first line and kept for the field lines below it, so an Rss line counts
  // only inside the mapping asked for.
  bool in_it = false;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    // A mapping's line starts "from-to perms"; its fields' lines start with a name and a colon.
    if (line.find(':') > line.find(' ') && std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
      in_it = from == reinterpret_cast<unsigned long>(start);
    } else if (in_it && line.rfind("Rss:", 0) == 0) {
      // Skips the four characters of "Rss:"; atol passes over the blanks and stops before the
      // unit, so "Rss:   256 kB" gives 256.
      return std::atol(line.c_str() + 4);
    }
  }
  return -1;
}

// Pages of a mapped file leave the working set and come back unchanged when read again; the
// answer is Windows' for pages that were never locked.
TEST(Kernel, VirtualUnlockTakesPagesOutOfTheWorkingSetAndKeepsTheirContent) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("unlock_" + std::to_string(::getpid()));
  constexpr std::size_t length = 64 * 4096;
  std::string content(length, '\0');
  // The product i * 7 repeats every 256 bytes and would make all pages alike; adding the page
  // number tells them apart. The first byte of page 1 is 1 and that of page 2 is 2, so a page
  // brought back in the wrong place is noticed.
  for (std::size_t i = 0; i < length; ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(length));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Written back first: the kernel takes clean pages out at once, dirty ones only after their write.
  ASSERT_EQ(::fsync(fd), 0);
  void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  // The name can go at once: the mapping keeps the file's content alive until it is unmapped, and
  // nothing is left behind if a later check fails.
  std::filesystem::remove(path);
  ASSERT_NE(view, MAP_FAILED);
  // Also reads every page and so brings all 64 into memory, 64 * 4 = 256 KiB, which the next line
  // expects as resident.
  ASSERT_EQ(std::memcmp(view, content.data(), length), 0);
  EXPECT_GE(resident_kib_of(view), 256);
  SetLastError(0);
  // FALSE with ERROR_NOT_LOCKED is the expected answer here, although the call does its work of
  // taking the pages out.
  EXPECT_FALSE(VirtualUnlock(view, length));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
#ifdef MADV_PAGEOUT
  // A limit of 64 KiB and not 0 leaves room for some pages the kernel keeps.
  EXPECT_LT(resident_kib_of(view), 64) << "most pages left";
#endif
  // Reading faults the pages in again from the file.
  EXPECT_EQ(std::memcmp(view, content.data(), length), 0);
  SetLastError(0);
  EXPECT_FALSE(VirtualUnlock(nullptr, length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ::munmap(view, length);
}

}  // namespace
