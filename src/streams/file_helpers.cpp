// The file helpers.
#include "streams/file_helpers.h"

#include "filesystem/dir_locations.h"

#include <cstring>
#include <string>

#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"
#include "object_model/memory/memory.h"
#include "object_model/whole_file.h"
#include "platform/kernel/kernel_files.h"
#include "streams/istream.h"
#include "streams/simple_binary_file.h"

namespace file {

// Joins paths, tells files from folders, and moves whole files between disk and strings, line
// arrays or memory blocks. Reading goes through an opened file, a stream's file or
// read_whole_file, while the writers all end in write_file_contents, which replaces the file in
// one call. Failures mostly come back as false, a null pointer or an empty string. Joining puts
// one slash at the seam: "a/" with "/b" and "a" with "b" both give "a/b".
string path_join(const string& folder, const string& name) {
  if (folder.is_empty()) return name;
  string joined = folder;
  const bool folder_slash = folder[folder.get_length() - 1] == '/';
  const bool name_slash = !name.is_empty() && name[0] == '/';
  if (folder_slash && name_slash) {
    joined.append(name.c_str() + 1);
  } else {
    if (!folder_slash && !name_slash) joined.append_char('/');
    joined.append(name);
  }
  return joined;
}

bool is_folder(const string& path) {
  const DWORD attributes = GetFileAttributesA(path);
  // The invalid value has all bits set, the directory bit included, so it must be ruled out first
  // or a missing path would pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_file(const string& path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

smart_pointer<file> open_file(quelm::application* app, const string& path, open_flags flags) {
  smart_pointer<simple_binary_file> opened(adopt_new(new simple_binary_file(app)));
  // The reason for the failure is dropped here; callers learn of it only through the null pointer.
  if (opened->open(path, flags).failed()) return smart_pointer<file>();
  return smart_pointer<file>(opened.get());
}

bool lines_from_file(string_array<string>& lines, const string& path, bool add_empty) {
  smart_pointer<file> source = open_file(nullptr, path, open_read | open_binary | open_share_all);
  if (source.is_null()) return false;
  string text;
  // The answer is ignored because false only means nothing was left to read; an empty file still
  // counts as success.
  source->read_to_end(text);
  lines.add_lines(text, add_empty);
  return true;
}

bool lines_to_file(const string& path, const string_array<string>& lines) {
  string text;
  for (int i = 0; i < lines.get_size(); ++i) {
    // The line feed goes between lines, not after the last: "a" and "b" become the three bytes
    // "a\nb".
    if (i != 0) text.append_char('\n');
    text.append(lines.element_at(i));
  }
  return write_file_contents(path, text.c_str(), text.get_length());
}

bool memory_to_file(const string& path, const memory& block) {
  return write_file_contents(path, block.get_data(), block.get_size());
}

bool is_absolute_windows_path(const char* text) {
  if (text == nullptr || text[0] == '\0') return false;
  const bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
  // The first two characters decide: "C:" and a double backslash pass, "/tmp" does not. The empty
  // text was refused above, so text[1] is at worst the terminator.
  return (letter && text[1] == ':') || (text[0] == '\\' && text[1] == '\\');
}

string roaming_app_install_folder(const char* text) {
  return path_join(dir::zelq_roaming().str(), text != nullptr ? text : "");
}

bool roaming_app_install_folder_to(const char* text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return false;
  const string folder = roaming_app_install_folder(text);
  const auto length = static_cast<std::size_t>(folder.get_length());
  const auto room = static_cast<std::size_t>(size);
  // The terminator needs a byte of its own: with size 8, a 7-character folder fits, while one of
  // 10 is cut to 7 and the answer is false.
  const std::size_t copied = length < room ? length : room - 1;
  std::memcpy(buffer, folder.c_str(), copied);
  buffer[copied] = '\0';
  return length < room;
}

void read_all_to_string(istream& stream, string& text) {
  file* source = stream.get_file();
  if (source == nullptr) return;
  text.clear();
  const filesize left = source->get_remaining_size();
  // A file that can tell its remaining size is read from its start, wherever it stood; one that
  // answers -1 is read from the current position on.
  if (left >= 0) {
    source->seek_to_begin();
    const filesize length = source->get_length();
    if (length > 0x7FFFFFFE) throw memory_exception(source->get_app());
    char* into = text.get_buffer(static_cast<strsize>(length));
    memsize got = 0;
    while (got < length) {
      const memsize piece = source->read(into + got, static_cast<memsize>(length - got));
      if (piece == 0) break;
      got += piece;
    }
    // The string takes the count actually read, so a file that ends earlier than its length said
    // leaves no unfilled tail.
    text.release_buffer(static_cast<strsize>(got));
    return;
  }
  source->read_to_end(text);
}

string file_as_string(const string& path) {
  std::string bytes;
  // A failed read gives the same empty string as an empty file, so callers cannot tell the two
  // apart.
  if (!read_whole_file(path, bytes, static_cast<std::size_t>(string::max_capacity))) return string();
  return string(bytes);
}

bool write_file_contents(const string& path, const void* data, int64 length) {
  // A negative length means zero-terminated text to be measured here, and null data then counts as
  // empty. Binary data needs its real length, since strlen stops at the first zero byte.
  if (length < 0) length = data != nullptr ? static_cast<int64>(std::strlen(static_cast<const char*>(data))) : 0;
  if (length > 0xFFFFFFFFll) return false;
  return replace_whole_file(path, data, static_cast<std::size_t>(length));
}

}  // namespace file
