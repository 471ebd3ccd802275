// fs::native: the local file system as a provider, through the folder and file services. Its
// roots are the file system's root and the user's known folders.
#pragma once

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/fs/data.h"

namespace fs {

class native : virtual public data {
public:
  explicit native(quelm::application* app = nullptr);

  bool has_subdir(const ::file::path& p) override;
  ::file::listing& ls(::file::listing& l) override;
  ::file::listing& rls(::file::listing& l) override;
  int is_dir(const ::file::path& p) override;
  // "/" titled "/", then the video, image, music, download, document and desktop folders.
  ::file::listing& list_roots(::file::listing& l) override;
  bool file_exists(const ::file::path& p) override;
  // True when the file service moved it.
  bool file_move(const ::file::path& destination, const ::file::path& source) override;
  smart_pointer<::file::file> get_file(const ::file::path& p, ::file::open_flags flags,
                                       result_pointer* result) override;

protected:
  ::file::dir::system m_dirs;
  ::file::system m_files;
};

}  // namespace fs
