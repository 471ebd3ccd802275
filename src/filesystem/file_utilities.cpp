// Path resolution, temporary names, appending with retries, standard output, file truth.
#include "filesystem/file_utilities.h"

#include <cstdio>
#include <string>

#include "filesystem/dir_locations.h"
#include "filesystem/listing.h"
#include "object_model/whole_file.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_helpers.h"
#include "text/parse/number_text.h"

namespace file {

// Resolves path text against a base, creates files that must not exist yet, appends to shared
// files, writes standard output and lists the processes holding a file. temp_file_name tries
// numbered candidates through create_new_file until one is made. The text form of append_to_file
// hands its bytes to the other form, which does the retrying. enum_open_handles passes each handle
// to open_handle_owner, which adds its lines to the caller's report.
int open_handle_owner(open_handle_report& report, uint32 process_id, const char* handle_file_name) {
  if (handle_file_name == nullptr) return 0;
  // Only the last path parts are compared, so a file of the same name in another folder passes
  // this test too.
  if (path(string(handle_file_name)).name().compare_ci(report.file_path.name().c_str()) != 0) return 0;
  std::string image = platform::process_image_name(process_id);
  if (image.empty()) image = process_id == 4 ? "System" : "Unknown Process";
  char line[128];
  std::snprintf(line, sizeof line, "PID: %d ( 0x%x ) Process Name : ", static_cast<int>(process_id), process_id);
  report.text += string(line) + string(image.c_str());
  return 0;
}

void enum_open_handles(open_handle_report& report) {
  platform::enum_open_handles(report.file_path.c_str(), [&report](DWORD pid, const char* held) {
    open_handle_owner(report, static_cast<uint32>(pid), held);
  });
}

string url_folder(const string& base) {
  const strsize slash = base.rfind('/');
  if (slash < 0) return string("/");
  return base.left(slash + 1);
}

string resolve_path(const string& text, const string& base) {
  if (text.is_empty()) return string();
  if (base.is_empty() || is_web_address(text) || text.begins_ci("ftp://") ||
      text.begins_ci("ext://") || text.begins("/") || text.begins("\\\\")) {
    return solve_relative(text);
  }
  const strsize device = text.find(":\\");
  // For "c:\x" the find gives 1. At 0 nothing stands before the colon, and a negative result means
  // there is none. In "a/b:\c" the slash clears the flag, so that text is joined to the base.
  if (device > 0) {
    bool letters = true;
    for (strsize i = 0; i < device; ++i) {
      const char c = text[i];
      letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (letters) return solve_relative(text);
  }
  string joined = url_folder(base);
  if (!joined.ends_with("/")) joined.append_char('/');
  joined.append(text);
  return solve_relative(joined);
}

string temp_file_name(const char* prefix, const char* extension) {
  const path folder = ::dir::temp_folder();
  if (folder.is_empty()) {
    char line[64];
    std::snprintf(line, sizeof line, "GetTempPath failed (%d)\n", static_cast<int>(GetLastError()));
    OutputDebugStringA(line);
    return string();
  }
  const string safe_prefix = path_name(prefix != nullptr ? prefix : "");
  // Each number has its own folder, so the file name itself stays the same: after
  // temp/log/0/log.txt comes temp/log/1/log.txt.
  for (int i = 0; i < 1000; ++i) {
    const path candidate_folder = folder / safe_prefix / str::from(i);
    const path candidate = candidate_folder / (safe_prefix + "." + (extension != nullptr ? extension : ""));
    // Made here and now: a name that exists (or a link planted there) is skipped, never reused.
    if (create_new_file(candidate)) return candidate.str();
  }
  return string();
}

bool create_new_file(const path& file_path) {
  const path folder = file_path.folder();
  if (folder.has_char() && !::dir::create_folders(folder)) return false;
  // CREATE_NEW tests for the name and takes it in one step, so two callers cannot both succeed
  // with the same path.
  HANDLE made = CreateFileA(file_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                            0, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  CloseHandle(made);
  return true;
}

bool append_to_file(const path& file_path, const void* data, int64 length, uint32 timeout_ms) {
  const path folder = file_path.folder();
  if (folder.has_char() && !::dir::create_folders(folder)) return false;
  if (length < 0) return false;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    // Sharing is for reading only, so while this handle is open a second appender fails to open
    // the file and waits its turn.
    HANDLE out = CreateFileA(file_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      // INVALID_SET_FILE_POINTER can also be a genuine position, so the last error decides, and it
      // must be cleared first.
      SetLastError(0);
      bool ok = SetFilePointer(out, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER || GetLastError() == 0;
      ok = ok && write_all(out, data, length);
      CloseHandle(out);
      return ok;
    }
    // Each failed open is retried, whatever its cause, so a path that can never be opened uses up
    // the timeout before false comes back.
    if (GetTickCount64() - start > timeout_ms) return false;
    Sleep(5);
  }
}

bool append_to_file(const path& file_path, const string& text, uint32 timeout_ms) {
  return append_to_file(file_path, text.c_str(), text.get_length(), timeout_ms);
}

bool write_stdout(const void* data, int64 length) {
  if (length < 0) return false;
  const std::size_t n = static_cast<std::size_t>(length);
  const bool all = std::fwrite(data, 1, n, stdout) == n;
  // The flush runs even after a short write, because it stands before the test of all.
  return std::fflush(stdout) == 0 && all;
}

bool as_bool(const path& file_path) { return str::to_bool(file_as_string(file_path.str())); }

}  // namespace file
