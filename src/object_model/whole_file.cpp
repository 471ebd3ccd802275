// Whole-file reads and write-then-rename.
#include "object_model/whole_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"

bool read_whole_file(const char* path, std::string& bytes, std::size_t limit) {
  if (path == nullptr) return false;
  HANDLE in = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  // The size of the file opened, not of the name: a writer may put another file there between.
  LARGE_INTEGER size{};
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
      break;
    } else if (read.size() + got > limit) {
      ok = false;  // grown since it was measured
    } else {
      read.append(buffer, got);
    }
  }
  CloseHandle(in);
  if (ok) bytes.append(read);
  return ok;
}

std::string whole_file_text(const char* path) {
  std::string bytes;
  if (!read_whole_file(path, bytes)) bytes.clear();
  return bytes;
}

bool replace_whole_file(const char* path, const std::string& bytes) {
  std::error_code error;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  // A name of its own, opened exclusively: two writers never share a temporary file.
  unsigned long long tag = 0;
  platform::random_bytes(&tag, sizeof tag);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", tag);
  const std::string temporary = std::string(path) + suffix;
  std::FILE* f = std::fopen(temporary.c_str(), "wbx");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
