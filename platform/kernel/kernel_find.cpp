// Folder searches over opendir(3)/readdir(3) and fstatat(2); _wfullpath over getcwd(3).
#include "platform/kernel/kernel_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace {

// Runs Windows-style folder searches and path resolution over POSIX calls. FindFirstFileW splits
// the pattern at its last '/', reads the whole folder, keeps the entries that name_matches accepts
// and describe_entry can describe, and returns the heap-allocated result as the handle.
// FindNextFileW only steps through that list, so later changes in the folder do not show in a
// running search. The caller owns the handle until FindClose deletes it. Nothing locks the
// position, so one search must not be stepped by two threads at once. _wfullpath stands apart and
// shares no state with the searches.
struct find_search {
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
};

// Folds A to Z only; the bytes of multi-byte UTF-8 characters pass unchanged and so must be equal
// to match.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// For "a*b" against "acb", 'a' matches, the star is noted with resume at "cb", 'b' fails on 'c',
// and the retry starts at "b", which matches.
bool glob_matches(const char* pattern, const char* name) {
  // Iterative '*' matching with one back-track point: linear in practice, never exponential.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    // Tested before the literal comparison, or a '*' in the name would use up the pattern's star
    // as an ordinary character.
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && fold_ascii(*pattern) == fold_ascii(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // The star takes one more character of the name and the rest of the pattern is tried again
      // from there.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up here, so whatever is left of the pattern after closing stars means no
  // match.
  return *pattern == '\0';
}

bool name_matches(const std::string& pattern, const char* name) {
  if (glob_matches(pattern.c_str(), name)) return true;
  // The Windows search lets a trailing ".*" stand for "no extension" as well.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0) {
    // With "*.*" the name "README" fails the first try for want of a dot; cut to "*", the pattern
    // matches it.
    return glob_matches(pattern.substr(0, pattern.size() - 2).c_str(), name);
  }
  return false;
}

// A FILETIME counts 100-nanosecond ticks from 1601. One second and 500 ns after 1970 gives
// 10000000 + 5 ticks plus the offset. The sum is made in signed arithmetic because tv_sec is
// negative for times before 1970.
FILETIME file_time_of(const struct timespec& when) {
  constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
  const std::uint64_t ticks = static_cast<std::uint64_t>(static_cast<std::int64_t>(when.tv_sec) * 10000000 +
                                                         when.tv_nsec / 100 + ticks_1601_to_1970);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// False means the entry is left out of the search: it could not be examined, perhaps because it
// vanished after the folder was read, or its name does not fit.
bool describe_entry(int folder_fd, const char* name, WIN32_FIND_DATAW& out) {
  struct stat info {};
  // A link is described by what it leads to, as the Windows search does for links to files;
  // a dangling one by the link itself.
  if (::fstatat(folder_fd, name, &info, 0) != 0 && ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const std::u16string wide = platform::utf16_of_utf8(name);
  // The name needs room for its terminator, so at most MAX_PATH - 1 units pass; the copy into
  // cFileName below relies on this.
  if (wide.size() >= MAX_PATH) return false;
  out = WIN32_FIND_DATAW{};
  const bool folder = S_ISDIR(info.st_mode);
  // Asked with the effective user and group ids, the ones that decide whether an open for writing
  // succeeds.
  const bool writable = ::faccessat(folder_fd, name, W_OK, AT_EACCESS) == 0;
  out.dwFileAttributes = (folder ? FILE_ATTRIBUTE_DIRECTORY : 0) | (writable ? 0 : FILE_ATTRIBUTE_READONLY);
  // NORMAL is set only when no other attribute is.
  if (out.dwFileAttributes == 0) out.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  out.ftCreationTime = file_time_of(info.st_ctim);
  out.ftLastAccessTime = file_time_of(info.st_atim);
  out.ftLastWriteTime = file_time_of(info.st_mtim);
  const std::uint64_t size = folder ? 0 : static_cast<std::uint64_t>(info.st_size);
  out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  out.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::memcpy(out.cFileName, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found) {
  if (pattern == nullptr || *pattern == 0 || found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string text = platform::utf8_of_utf16(pattern);
  const std::size_t slash = text.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : text.substr(0, slash == 0 ? 1 : slash);
  const std::string name_pattern = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name_pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : platform::set_last_error_from_errno());
    return INVALID_HANDLE_VALUE;
  }
  DIR* listing = ::fdopendir(folder_fd);
  if (listing == nullptr) {
    // Taken before close, which may change errno.
    const DWORD code = platform::set_last_error_from_errno();
    ::close(folder_fd);
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_unique<find_search>();
  while (const dirent* entry = ::readdir(listing)) {
    if (!name_matches(name_pattern, entry->d_name)) continue;
    WIN32_FIND_DATAW data;
    // The name is resolved against the open folder, so the result does not depend on the current
    // directory.
    if (describe_entry(::dirfd(listing), entry->d_name, data)) search->entries.push_back(data);
  }
  ::closedir(listing);
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *found = search->entries[0];
  // Entry 0 has just been handed out, so FindNextFileW goes on with the second one.
  search->next = 1;
  SetLastError(ERROR_SUCCESS);
  return search.release();
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* found) {
  auto* search = static_cast<find_search*>(handle);
  if (search == nullptr || handle == INVALID_HANDLE_VALUE || found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *found = search->entries[search->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<find_search*>(handle);
  return TRUE;
}

// With "/home/u" as the current folder, "../x" becomes "/home/u/../x", splits into parts and comes
// out as "/home/x". Links are not looked at, and the path need not exist.
WCHAR* _wfullpath(WCHAR* absolute, const WCHAR* relative, std::size_t size) {
  if (absolute == nullptr || relative == nullptr) return nullptr;
  std::string text = platform::utf8_of_utf16(relative);
  if (text.empty() || text[0] != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) return nullptr;
    text = std::string(here) + "/" + text;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "..") {
      // Never above the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  // Appended piece by piece: g++ 12 takes "literal" + std::string for an overlapping copy.
  for (const std::string& part : parts) {
    joined += '/';
    joined += part;
  }
  if (joined.empty()) joined.assign(1, '/');
  const std::u16string wide = platform::utf16_of_utf8(joined);
  // The size counts the terminator: "/a/b" needs 5 units. The buffer is untouched when it is too
  // small.
  if (wide.size() + 1 > size) return nullptr;
  std::memcpy(absolute, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return absolute;
}
