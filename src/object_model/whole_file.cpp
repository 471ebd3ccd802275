// Whole-file read and write-then-rename.
#include "object_model/whole_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/kernel/kernel.h"

bool read_whole_file(const char* path, std::string& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buffer[16384];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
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
