// zorth::compress_department: the compression service of the second layer: a folder into a ZIP
// archive and an archive into a folder.
#pragma once

#include "filesystem/path.h"
#include "multithreading/signalizable.h"
#include "object_model/object.h"
#include "quelm/application.h"

namespace zorth {

// A department of the second layer's system, so the system attaches and releases it as it does
// its other services.
class compress_department : virtual public quelm::department, virtual public signalizable {
public:
  explicit compress_department(quelm::application* app);
  ~compress_department() override;

  // Every file below the folder, as the directory service lists it, as an entry named by its
  // path relative to the folder ('/' separators). False when the archive cannot be written or
  // the folder does not exist (an empty archive is left then).
  bool zip(const ::file::path& archive_path, const ::file::path& folder_path, quelm::application* app);
  bool zip(const char* archive_path, const char* folder_path, quelm::application* app);
  // The archive's files into the folder named like it without ".zip"; true when every entry
  // was written (entries that would land outside the folder are refused, nothing written).
  bool unzip_to_folder(const ::file::path& archive_path, quelm::application* app);
  bool unzip_to_folder(const char* archive_path, quelm::application* app);
  // Not built: throws todo.
  void todo_operation();
};

}  // namespace zorth
