// The compression department.
#include "streams/compress/compress_department.h"

#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/listing.h"
#include "object_model/exception/call_stack.h"
#include "object_model/exception/exception.h"
#include "streams/zip/in_file.h"
#include "streams/zip/util.h"

namespace zorth {

namespace {

void trace_line(int level, const char* text, int line) {
  const std::string message = std::string("zorth::compress_department::zip; ") + text + ", \"quelm/quelm/compress/compress_compress(" +
                              std::to_string(line) + ")\"";
  trace_level_message(level, message.c_str());
}

}  // namespace

compress_department::compress_department(quelm::application* app) : object(app), quelm::department(app) {}

compress_department::~compress_department() = default;

bool compress_department::zip(const ::file::path& archive_path, const ::file::path& folder_path, quelm::application* app) {
  trace_line(0, "start ", 249);
  zip::InFile archive(app);
  if (!archive.create(archive_path)) {
    trace_line(2, "Could not open zip file", 256);
    return false;
  }
  // Archives are read as folders by the directory service, but entries are only added from
  // files on disk.
  const bool folder = ::dir::is_folder(folder_path);
  if (folder) {
    ::file::dir::system folders(app);
    ::file::listing files(&folders);
    files.set_request(folder_path, true, true, false);
    files.list();
    // The listing gives each file's path relative to the folder ('/' separators, sorted per
    // folder), so the same folder always gives the same archive.
    for (int i = 0; i < files.get_size(); ++i) archive.add_file(folder_path, files.element_at(i).relative());
  }
  return archive.finish() && folder;
}

bool compress_department::zip(const char* archive_path, const char* folder_path, quelm::application* app) {
  return zip(::file::path(archive_path != nullptr ? archive_path : ""), ::file::path(folder_path != nullptr ? folder_path : ""), app);
}

bool compress_department::unzip_to_folder(const ::file::path& archive_path, quelm::application* app) {
  string folder = archive_path.str();
  if (!folder.remove_suffix_ci(".zip")) return false;
  zip::Util util;
  return util.extract_all(app, ::file::path(folder), archive_path);
}

bool compress_department::unzip_to_folder(const char* archive_path, quelm::application* app) {
  return unzip_to_folder(::file::path(archive_path != nullptr ? archive_path : ""), app);
}

void compress_department::todo_operation() { throw todo(get_app()); }

}  // namespace zorth
