// Form bodies: URL-encoded pairs, and multipart/form-data parts cut at "\r\n--" + boundary.
#include "net/http/form.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "filesystem/path.h"
#include "net/http/message_grammar.h"
#include "platform/shell/shell.h"
#include "streams/file.h"
#include "text/str.h"
#include "values/datetime.h"

namespace http {

namespace {

// The parameters of a header value: ";"-separated, quoted strings kept whole.
std::string_view parameter_value(std::string_view header, std::string_view key, bool& found) {
  // Absent and empty parameters both return an empty view; found tells them apart. The view points
  // into header and must not outlive it.
  found = false;
  std::size_t p = 0;
  while (p < header.size()) {
    std::size_t end = p;
    bool quoted = false;
    // A ';' between quotes does not end the item: in name="a;b"; filename=x the first item is
    // name="a;b". A quote left open runs to the end of the header.
    while (end < header.size() && (quoted || header[end] != ';')) {
      if (header[end] == '"') quoted = !quoted;
      ++end;
    }
    const std::string_view item = str::trim(header.substr(p, end - p), str::space_tab);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos && str::iequals(str::trim(item.substr(0, eq), str::space_tab), key)) {
      std::string_view value = str::trim(item.substr(eq + 1), str::space_tab);
      // A lone quote is front and back at once, so a pair needs at least two characters.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      found = true;
      return value;
    }
    p = end + 1;
  }
  return {};
}

}  // namespace

// One object for the process, made on the first call. store_upload reads it anew for each upload,
// so a change applies from the next one.
upload_limits& form::uploads() {
  static upload_limits limits;
  return limits;
}

// Readies the form for another request. Stored upload files stay on disk, and the limits are not
// touched.
void form::clear() {
  flag = false;
  boundary.clear();
  query_set.remove_all();
  body_set.remove_all();
  combined_set.remove_all();
  rejected_uploads = 0;
}

void form::parse_body(::file::file& body, const char* content_type) {
  // The body may have been written or read just before, so its position is put back to the start.
  body.seek(0, ::file::seek_begin);
  std::string data;
  char buffer[16384];
  for (;;) {
    const memsize n = body.read(buffer, sizeof buffer);
    if (n == 0) break;
    data.append(buffer, n);
  }
  const std::string_view type = content_type != nullptr ? content_type : "";
  // The 19 characters are the length of "multipart/form-data", compared with case. What follows
  // starts with ';', which makes an empty first item that parameter_value passes over.
  if (type.size() >= 19 && type.substr(0, 19) == "multipart/form-data") {
    bool found = false;
    const std::string_view b = parameter_value(type.substr(19), "boundary", found);
    // Without a boundary the parts cannot be told apart, so no field is added.
    if (!found || b.empty()) return;
    boundary = string(b);
    parse_multipart(data.data(), data.size());
    return;
  }
  // URL-encoded pairs; a NUL inside would cut the text short, so it ends the body.
  const std::string text = data.substr(0, data.find('\0'));
  // Text up to and including the first '?' is dropped: "x?a=1" is read as "a=1".
  const std::size_t question = text.find('?');
  body_set.parse_url_query(question == std::string::npos ? text.c_str() : text.c_str() + question + 1);
}

void form::parse_multipart(const char* data, std::size_t size) {
  const std::string_view body(data, size);
  const std::string delimiter = std::string("--") + boundary.c_str();
  // The first delimiter stands at the start or after a preamble line.
  std::size_t p;
  if (body.substr(0, delimiter.size()) == delimiter) {
    p = delimiter.size();
  } else {
    // The match begins at the line break, so p moves over its 2 bytes as well as the delimiter.
    const std::size_t at = body.find("\r\n" + delimiter);
    if (at == std::string_view::npos) return;
    p = at + 2 + delimiter.size();
  }
  const std::string next_delimiter = "\r\n" + delimiter;
  // Counts the files stored from this one body; store_upload raises it and holds it against
  // max_files.
  int stored = 0;
  for (;;) {
    // After a delimiter: "--" closes the body, else the rest of the line is padding.
    if (body.substr(p, 2) == "--") return;
    const std::size_t line_end = body.find("\r\n", p);
    if (line_end == std::string_view::npos) return;
    p = line_end + 2;
    // Declared inside the loop so that no name or type carries over from the part before.
    string name, file_name, part_type;
    bool has_file_name = false;
    for (;;) {
      const std::size_t end = body.find("\r\n", p);
      if (end == std::string_view::npos) return;
      const std::string_view line = body.substr(p, end - p);
      p = end + 2;
      // The empty line closes the part's headers, and p already stands on the first content byte.
      if (line.empty()) break;
      if (line.find(':') == std::string_view::npos) continue;
      std::string key;
      std::string_view value;
      grammar::split_header_line(line, key, value, grammar::header_names::trimmed);
      if (key == "content-type") {
        // "text/plain; charset=utf-8" keeps "text/plain"; with no ';' the whole value stays.
        part_type = string(value.substr(0, value.find(';')));
      } else if (key == "content-disposition") {
        bool found = false;
        name = string(parameter_value(value, "name", found));
        const std::string_view f = parameter_value(value, "filename", found);
        if (found) {
          // The mere presence of filename makes the part an upload, even when its value is empty.
          has_file_name = true;
          // A sender may give a whole path: "docs\a.txt" is cut to "a.txt".
          const std::size_t slash = f.find_last_of("/\\");
          file_name = string(slash == std::string_view::npos ? f : f.substr(slash + 1));
        }
      }
    }
    // The line break before a delimiter belongs to the delimiter, so "abc" followed by it is a
    // part of 3 bytes.
    const std::size_t end = body.find(next_delimiter, p);
    if (end == std::string_view::npos) {
      // An unfinished part is not a field: what came of it is dropped.
      if (has_file_name) ++rejected_uploads;
      return;
    }
    if (has_file_name) {
      if (!store_upload(name, file_name, part_type, data + p, end - p, stored)) ++rejected_uploads;
    } else if (!name.is_empty()) {
      body_set[name.c_str()] = string(body.substr(p, end - p));
    }
    // Leaves p right behind the delimiter, where the loop looks for the closing "--".
    p = end + next_delimiter.size();
  }
}

bool form::store_upload(const string& name, const string& file_name, const string& content_type, const char* bytes,
                        std::size_t count, int& stored) {
  const upload_limits& limits = uploads();
  // The name went in after its last '/' or '\\'; joined to the folder it must stay there.
  const std::string_view n(file_name.c_str());
  if (!::file::is_plain_name(file_name.c_str())) return false;
  // A file of exactly max_file_size bytes still passes.
  if (stored >= limits.max_files || count > limits.max_file_size) return false;
  std::filesystem::path root;
  std::filesystem::path log;
  std::string data_folder;
  // The user's data folder is needed only for a path left at its default; with both paths set, a
  // failing lookup cannot refuse the upload.
  if (limits.root.is_empty() || limits.collision_log.is_empty()) {
    if (!platform::known_folder(CSIDL_LOCAL_APPDATA, data_folder)) return false;
  }
  root = !limits.root.is_empty() ? std::filesystem::path(limits.root.c_str())
                                 : std::filesystem::path(data_folder) / "zelq" / "upload";
  log = !limits.collision_log.is_empty() ? std::filesystem::path(limits.collision_log.c_str())
                                         : std::filesystem::path(data_folder) / "zelq" / "toomuchuploads.txt";
  // A taken folder is noted with the local time, one line each.
  const auto note_collision = [&log](const std::filesystem::path& taken) {
    const string stamp = datetime::time::now().format_fields("%Y-%m-%d %H:%M:%S");
    // Failing to write the log does not stop the upload.
    std::error_code ignored;
    std::filesystem::create_directories(log.parent_path(), ignored);
    std::ofstream(log, std::ios::app | std::ios::binary) << stamp.c_str() << ' ' << taken.string() << '\n';
  };
  const std::string dated = datetime::time::now().format("%Y/%m/%d/%H/%M/%S").c_str();
  std::error_code error;
  // The folder is the time down to the second plus the counter in hex, so try 42 uses "0000002a".
  // Uploads with different names may share a folder; the counter moves on only when the same name
  // is taken there.
  for (unsigned counter = 0; counter < 4096; ++counter) {
    char counter_text[16];
    std::snprintf(counter_text, sizeof counter_text, "%08x", counter);
    const std::filesystem::path folder = root / dated / counter_text;
    const std::filesystem::path target = folder / n;
    if (std::filesystem::exists(target, error)) {
      note_collision(target);
      continue;
    }
    std::filesystem::create_directories(folder, error);
    // Created only when it is not there: two requests in one second never share a file.
    std::FILE* f = std::fopen(target.c_str(), "wbx");
    // If the file exists now, another upload made it after the check above, and the next counter
    // is tried. Otherwise the open failed for another reason, and more tries would not help.
    if (f == nullptr) {
      if (!std::filesystem::exists(target, error)) return false;
      note_collision(target);
      continue;
    }
    const bool written = count == 0 || std::fwrite(bytes, 1, count, f) == count;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here; the file
    // is closed even after a failed write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
      std::filesystem::remove(target, error);
      return false;
    }
    ++stored;
    // The field holds a set instead of text: the sent name, the path of the stored file and its
    // type.
    property_set& entry = body_set[name.c_str()].propset();
    entry["name"] = file_name;
    entry["tmp_name"] = string(target.c_str());
    entry["content_type"] = content_type;
    return true;
  }
  return false;
}

}  // namespace http
