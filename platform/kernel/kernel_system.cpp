// System information, atoms and environment expansion.
#include "platform/kernel/kernel_system.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/kernel_text.h"

// Starts from a zeroed record, so members not set below, such as the application address limits
// and the processor level, read as 0 or null.
void GetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  *info = SYSTEM_INFO{};
#if defined(__aarch64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
#endif
  // sysconf answers -1 on failure, hence the fallbacks to 4096 here and to one processor below.
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  // One bit per processor: 8 processors give (1 << 8) - 1 = 0xFF. From 64 on, all bits are set
  // directly, because shifting a 64-bit value by 64 is undefined.
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= 64 ? ~std::uintptr_t{0} : (std::uintptr_t{1} << info->dwNumberOfProcessors) - 1;
}

BOOL IsWow64Process(HANDLE, BOOL* wow64) {
  if (wow64 == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = FALSE;
  return TRUE;
}

namespace {

constexpr ATOM_VALUE first_string_atom = 0xC000;

// Names compare without case, as Windows atoms do.
struct atom_table {
  std::mutex lock;
  // Each entry holds the name as first added and its count of adds not yet removed. The lock
  // guards this map and next.
  std::map<ATOM_VALUE, std::pair<std::string, int>> by_value;
  ATOM_VALUE next = first_string_atom;

  static std::string folded(const std::string& s) {
    std::string out = s;
    for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }

  ATOM_VALUE add(LPCSTR name) {
    if (name == nullptr || *name == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // "#123" names the integer atom 123.
    if (name[0] == '#') {
      char* end = nullptr;
      const unsigned long value = std::strtoul(name + 1, &end, 10);
      // Integer atoms return before the lock and are never stored or counted. "#0", "#49152" and
      // "#12x" fail this test and go on as ordinary string names.
      if (end != name + 1 && *end == 0 && value > 0 && value < first_string_atom) return static_cast<ATOM_VALUE>(value);
    }
    std::lock_guard hold(lock);
    const std::string key = folded(name);
    // The map is keyed by value, so finding a name takes a full scan. Adding "Foo" and then "FOO"
    // gives one atom with count 2, which still reads back as "Foo".
    for (auto& [value, entry] : by_value) {
      if (folded(entry.first) == key) {
        ++entry.second;
        return value;
      }
    }
    // After 0xFFFF is handed out, the 16-bit next wraps to 0, which marks the table as full for
    // new names; names already present are still found above.
    if (next == 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    const ATOM_VALUE made = next++;
    by_value[made] = {name, 1};
    return made;
  }

  // Answers 0 on success and for integer atoms, which have no count to lower; an unknown string
  // atom comes back as itself.
  ATOM_VALUE remove(ATOM_VALUE atom) {
    if (atom < first_string_atom) return 0;
    std::lock_guard hold(lock);
    auto found = by_value.find(atom);
    if (found == by_value.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return atom;
    }
    // An erased value is not given out again, since next only climbs; adding the name later makes
    // a new atom.
    if (--found->second.second == 0) by_value.erase(found);
    return 0;
  }

  UINT name(ATOM_VALUE atom, LPSTR buffer, int size) {
    if (atom == 0 || buffer == nullptr || size <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::string text;
    if (atom < first_string_atom) {
      text = "#" + std::to_string(atom);
    } else {
      std::lock_guard hold(lock);
      auto found = by_value.find(atom);
      if (found == by_value.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
      }
      // Copied under the lock, because a concurrent remove may erase the entry once the lock is
      // released.
      text = found->second.first;
    }
    // One byte is kept for the terminator: "#123" with size 4 is cut to "#12", answers 3 and sets
    // the error.
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t copied = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = 0;
    if (copied < text.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<UINT>(copied);
  }
};

// Built on first use, which C++ makes thread-safe. The two tables number independently, so one
// value can stand for different names in each.
atom_table& local_atoms() {
  static atom_table table;
  return table;
}

atom_table& global_atoms() {
  static atom_table table;
  return table;
}

}  // namespace

ATOM_VALUE AddAtomA(LPCSTR name) { return local_atoms().add(name); }
ATOM_VALUE GlobalAddAtomA(LPCSTR name) { return global_atoms().add(name); }
ATOM_VALUE DeleteAtom(ATOM_VALUE atom) { return local_atoms().remove(atom); }
ATOM_VALUE GlobalDeleteAtom(ATOM_VALUE atom) { return global_atoms().remove(atom); }
UINT GetAtomNameA(ATOM_VALUE atom, LPSTR buffer, int size) { return local_atoms().name(atom, buffer, size); }
UINT GlobalGetAtomNameA(ATOM_VALUE atom, LPSTR buffer, int size) { return global_atoms().name(atom, buffer, size); }

DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* target, DWORD size) {
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The whole result is built first, so the needed length is known before anything is written to
  // the target.
  std::u16string out;
  const char16_t* p = source;
  while (*p != 0) {
    if (*p == u'%') {
      const char16_t* end = p + 1;
      while (*end != 0 && *end != u'%') ++end;
      // An empty name does not count: in "%%A%" the first '%' is copied as it is and the second
      // one opens the name A.
      if (*end == u'%' && end > p + 1) {
        const std::string name = platform::utf8_of_utf16(p + 1, static_cast<std::size_t>(end - p - 1));
        // A variable set to an empty value is replaced by nothing, unlike an unset one. The
        // inserted value is not scanned for further names.
        if (const char* value = std::getenv(name.c_str())) {
          for (const unsigned char* v = reinterpret_cast<const unsigned char*>(value); *v != 0;) {
            // UTF-8 to UTF-16, one code point at a time; a broken sequence is taken byte by byte.
            char32_t c = *v++;
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            // Keeps the payload bits of the lead byte: E2 82 AC starts as 0x2 and grows to 0x82,
            // then 0x20AC. The terminating 0 is no continuation byte, so a cut-off sequence cannot
            // run past the end.
            if (more > 0) c &= 0x3F >> more;
            while (more-- > 0 && (*v & 0xC0) == 0x80) c = (c << 6) | (*v++ & 0x3F);
            if (c >= 0x10000) {
              // Surrogate pair: 0x1F600 becomes 0xF600, giving 0xD83D and 0xDE00.
              c -= 0x10000;
              out += static_cast<char16_t>(0xD800 + (c >> 10));
              out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            } else {
              out += static_cast<char16_t>(c);
            }
          }
          p = end + 1;
          continue;
        }
        // An unset variable stays as written, its closing '%' too.
        out.append(p, end + 1);
        p = end + 1;
        continue;
      }
    }
    out += *p++;
  }
  const DWORD needed = static_cast<DWORD>(out.size() + 1);
  // A target that is too small is left untouched, and the caller learns this from an answer larger
  // than size.
  if (target != nullptr && size >= needed) {
    std::memcpy(target, out.c_str(), needed * sizeof(char16_t));
  }
  return needed;
}
