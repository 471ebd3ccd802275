// The compression department.
#include "streams/compress/compress_department.h"

#include <algorithm>
#include <string>
#include <vector>

#include "object_model/exception/call_stack.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_helpers.h"
#include "streams/zip/in_file.h"
#include "streams/zip/util.h"

namespace zorth {

namespace {

void trace_line(int level, const char* text, int line) {
  const std::string message = std::string("zorth::compress_department::zip; ") + text + ", \"quelm/quelm/compress/compress_compress(" +
                              std::to_string(line) + ")\"";
  trace_level_message(level, message.c_str());
}

void add_folder(zip::InFile& archive, const std::string& root, const std::string& relative) {
  std::vector<std::pair<std::string, bool>> entries;
  platform::list_folder((relative.empty() ? root : root + "/" + relative).c_str(), entries);
  // Names in order, so the same folder always gives the same archive.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, folder] : entries) {
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (folder) {
      add_folder(archive, root, child);
    } else {
      archive.add_file(root.c_str(), child.c_str());
    }
  }
}

}  // namespace

compress_department::compress_department(quelm::application* app) : object(app) {}

compress_department::~compress_department() = default;

bool compress_department::zip(const char* archive_path, const char* folder_path, quelm::application* app) {
  trace_line(0, "start ", 249);
  zip::InFile archive(app);
  if (!archive.create(archive_path)) {
    trace_line(2, "Could not open zip file", 256);
    return false;
  }
  const bool folder = folder_path != nullptr && ::file::is_folder(folder_path);
  if (folder) {
    std::string root(folder_path);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    add_folder(archive, root, std::string());
  }
  return archive.finish() && folder;
}

bool compress_department::unzip_to_folder(const char* archive_path, quelm::application* app) {
  string folder(archive_path != nullptr ? archive_path : "");
  if (!folder.remove_suffix_ci(".zip")) return false;
  zip::Util util;
  return util.extract_all(app, folder, archive_path);
}

void compress_department::todo_operation() { throw todo(get_app()); }

}  // namespace zorth
