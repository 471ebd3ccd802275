// The local provider.
#include "filesystem/fs/native.h"

#include "object_model/exception/result.h"
#include "streams/file.h"

namespace fs {

native::native(quelm::application* app) : object(app), data(app), m_dirs(app), m_files(app) {}

bool native::has_subdir(const ::file::path& p) { return m_dirs.has_subfolder(get_app(), p); }

::file::listing& native::ls(::file::listing& l) { return m_dirs.ls(get_app(), l); }

::file::listing& native::rls(::file::listing& l) { return m_dirs.rls(get_app(), l); }

// Turns the folder service's yes or no into the provider's 1 or 0, so a path that is no folder
// gives 0.
int native::is_dir(const ::file::path& p) { return m_dirs.is(p, get_app()) ? 1 : 0; }

::file::listing& native::list_roots(::file::listing& l) {
  // The drives with the folder service's titles, then the user's known folders.
  m_dirs.list_drives(l);
  // Folder and title stand in one pair so that the two parallel lists, entries and titles, grow in
  // step; the order here is the order shown after the drives.
  const std::pair<::file::path, const char*> known[] = {
      {m_dirs.video(), "Video"},       {m_dirs.image(), "Image"},       {m_dirs.music(), "Music"},
      {m_dirs.download(), "Download"}, {m_dirs.document(), "Document"}, {m_dirs.desktop(), "Desktop"},
  };
  for (const auto& [folder, title] : known) {
    ::file::path item = folder;
    // Marked as a folder here, without asking the disk.
    item.set_folder_flag(1);
    l.add(item);
    l.m_titles.add(title);
  }
  return l;
}

bool native::file_exists(const ::file::path& p) { return m_files.exists(p, get_app()); }

bool native::file_move(const ::file::path& destination, const ::file::path& source) {
  // Reduces the service's result to a bool: the caller learns that the move failed, not why.
  return m_files.move(destination, source, get_app()).succeeded();
}

smart_pointer<::file::file> native::get_file(const ::file::path& p, ::file::open_flags flags, result_pointer* result) {
  return m_files.get_file(p, flags, get_app(), result);
}

}  // namespace fs
