// Whole-file reads, temporaries beside a file and the save through them.
#include "object_model/whole_file.h"

#include <atomic>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"

// Reads local files whole and saves them so that readers meet either the old content or the new.
// Reads collect everything in a local buffer first and hand it over only on success. A save
// creates the missing folders, reserves an exclusive temporary beside the target, writes, flushes
// and closes it, and only then renames it over the target. Temporary names carry the process id
// and a counter shared by the whole process, which lets a later save recognise and delete those
// whose process is gone.
bool read_whole_file(const char* path, std::string& bytes, std::size_t limit) {
  if (path == nullptr) return false;
  // Only a regular file: a FIFO would hold the open until some writer came, a device could be
  // read for ever.
  HANDLE in = platform::open_regular_file(path);
  if (in == INVALID_HANDLE_VALUE) return false;
  const bool ok = read_whole_handle(in, bytes, limit);
  CloseHandle(in);
  return ok;
}

bool read_whole_handle(HANDLE in, std::string& bytes, std::size_t limit) {
  if (in == INVALID_HANDLE_VALUE || in == nullptr) return false;
  // The size of the file opened, not of the name: a writer may put another file there between.
  LARGE_INTEGER size{};
  // The limit is checked before reserving, so an oversized file costs no memory. It is compared
  // with the size of the whole file, even when the handle already stands further in.
  bool ok = GetFileSizeEx(in, &size) != FALSE && size.QuadPart >= 0 &&
            static_cast<std::uint64_t>(size.QuadPart) <= limit;
  std::string read;
  if (ok) read.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[16384];
  while (ok) {
    DWORD got = 0;
    if (ReadFile(in, buffer, sizeof buffer, &got, nullptr) == FALSE) {
      ok = false;
    } else if (got == 0) {
      // A successful read of zero bytes is the end of the file, and the only way out of the loop
      // that counts as success.
      break;
    } else if (read.size() + got > limit) {
      ok = false;  // grown since it was measured
    } else {
      read.append(buffer, got);
    }
  }
  // The caller's text is touched only here, so a failed read leaves it as it was. Swapping spares
  // a copy when it is empty.
  if (ok && bytes.empty()) bytes.swap(read);
  else if (ok) bytes.append(read);
  return ok;
}

std::string whole_file_text(const char* path) {
  std::string bytes;
  // An unreadable file and an empty one look the same to the caller; use read_whole_file where the
  // difference matters.
  if (!read_whole_file(path, bytes)) bytes.clear();
  return bytes;
}

bool replace_whole_file(const char* path, const void* data, std::size_t size) {
  // Null data is accepted with size 0, which saves an empty file.
  if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0)) return false;
  const string target(path);
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at)
    if (*at == '/' || *at == '\\') name = at + 1;
  // The folder is the part before the last separator: for "a/b/c.txt" name stands at offset 4, so
  // the first 3 characters, "a/b", are passed.
  if (name != path && !file::create_folders_of(string(path, static_cast<strsize>(name - 1 - path)))) return false;
  HANDLE out = INVALID_HANDLE_VALUE;
  const string temporary = file::temporary_beside(target, &out);
  if (temporary.is_empty()) return false;
  // The flush comes before the rename, so the new name cannot appear on disk ahead of its data.
  bool ok = file::write_all(out, data, static_cast<int64>(size)) && FlushFileBuffers(out) != FALSE;
  // CloseHandle stands left of the && so that it runs even after a failed write; the handle must
  // be closed before the file is renamed or deleted.
  ok = CloseHandle(out) != FALSE && ok;
  if (ok) return file::commit_temporary(temporary, target);
  DeleteFileA(temporary);
  return false;
}

bool replace_whole_file(const char* path, const std::string& bytes) {
  return replace_whole_file(path, bytes.data(), bytes.size());
}

namespace file {

namespace {

bool is_folder_path(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool create_folders_of(const string& folder) {
  if (folder.is_empty() || is_folder_path(folder)) return true;
  // Each parent from the top down; one that is there already (or made meanwhile) is passed.
  std::string text(folder.c_str());
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  // Starting at 1 skips a leading separator, which would give an empty parent. For "/a/b/" the end
  // is trimmed, the loop makes "/a", and the call after it makes "/a/b".
  for (std::size_t at = 1; at < text.size(); ++at) {
    if (text[at] != '/' && text[at] != '\\') continue;
    const std::string parent = text.substr(0, at);
    if (!is_folder_path(parent.c_str())) CreateDirectoryA(parent.c_str(), nullptr);
  }
  CreateDirectoryA(text.c_str(), nullptr);
  // The results of the CreateDirectoryA calls are ignored; what counts is whether the folder is
  // there now, so losing a race to another creator is still success.
  return is_folder_path(text.c_str());
}

bool write_all(HANDLE out, const void* data, int64 length) {
  if (length < 0 || (data == nullptr && length > 0)) return false;
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    // WriteFile takes a 32-bit length, so a larger one has to be split: 2.5 GiB goes out as 1, 1
    // and 0.5 GiB.
    const DWORD piece = length > 0x40000000 ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    // A write that succeeds with zero bytes would otherwise repeat for ever.
    if (!WriteFile(out, bytes, piece, &written, nullptr) || written == 0) return false;
    bytes += written;
    length -= written;
  }
  return true;
}

namespace {

constexpr char temporary_mark[] = ".tmp-";

// The process id of a temporary's name "<name>.tmp-<pid>-<n>", or 0 when the name is no
// temporary of that file.
DWORD temporary_owner(const std::string& entry, const std::string& name) {
  const std::string head = name + temporary_mark;
  if (entry.size() <= head.size() || entry.compare(0, head.size(), head) != 0) return 0;
  DWORD pid = 0;
  std::size_t at = head.size();
  const std::size_t digits_start = at;
  // Ten digits are enough for the largest 32-bit id, 4294967295. An eleventh is left standing
  // where '-' must be, and the name is refused.
  while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && at - digits_start < 10) {
    pid = pid * 10 + static_cast<DWORD>(entry[at] - '0');
    ++at;
  }
  if (at == digits_start || at >= entry.size() || entry[at] != '-') return 0;
  const std::size_t counter_start = ++at;
  while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9') ++at;
  // The counter must have a digit and end the name: for "a.txt", "a.txt.tmp-12-3" gives 12, while
  // "a.txt.tmp-12-" and "a.txt.tmp-12-3x" give 0 and are left alone.
  return at != counter_start && at == entry.size() ? pid : 0;
}

bool process_has_ended(DWORD pid) {
  // Another thread of this process may be in the middle of a save, so its own temporaries count as
  // live.
  if (pid == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process != nullptr) {
    CloseHandle(process);
    // OpenProcess reports an invalid parameter for an id that no process has; any other error
    // keeps the file.
    return false;
  }
  // Another user's process answers "access denied": it lives, and its file is not ours to take.
  return GetLastError() == ERROR_INVALID_PARAMETER;
}

std::atomic<uint32> temporary_counter{0};

}  // namespace

void remove_stale_temporaries(const string& path) {
  const std::string text(path.c_str());
  const std::size_t slash = text.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) return;
  // A bare name is looked up in the current folder, and for "/a" the empty folder text becomes "/"
  // on the next line.
  std::string folder = slash == std::string::npos ? std::string(".") : text.substr(0, slash);
  if (folder.empty()) folder.assign(1, '/');
  std::vector<std::pair<std::string, bool>> entries;
  if (!platform::list_folder(folder.c_str(), entries, false)) return;
  for (const auto& [entry, is_folder_entry] : entries) {
    if (is_folder_entry) continue;
    const DWORD pid = temporary_owner(entry, name);
    if (pid != 0 && process_has_ended(pid)) DeleteFileA((folder + "/" + entry).c_str());
  }
}

string temporary_beside(const string& path, HANDLE* held) {
  if (held != nullptr) *held = INVALID_HANDLE_VALUE;
  if (path.is_empty()) return string();
  remove_stale_temporaries(path);
  // A leftover can bear this process's id when the system has reused it, and the cleanup keeps
  // such files. A taken name therefore moves on to the next counter value, while any other error
  // ends the search at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = temporary_mark + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(temporary_counter.fetch_add(1));
    const string candidate = path + string(suffix.c_str());
    // CREATE_NEW fails when the name exists, so the check and the creation are one step and two
    // writers cannot get the same temporary.
    HANDLE made = CreateFileA(candidate, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      if (held != nullptr) {
        *held = made;
      } else {
        CloseHandle(made);
      }
      return candidate;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return string();
}

bool commit_temporary(const string& temporary, const string& path) {
  if (MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  // The rename's error is kept across DeleteFileA, which may overwrite it, so the caller can still
  // ask for the real cause.
  const DWORD error = GetLastError();
  DeleteFileA(temporary);
  SetLastError(error);
  return false;
}

}  // namespace file
