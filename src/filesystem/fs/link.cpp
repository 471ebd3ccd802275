// The link-folder provider.
#include "filesystem/fs/link.h"

namespace fs {

link::link(quelm::application* app) : object(app), data(app), native(app), m_entries(&m_dirs) {}

void link::show_folder(const ::file::path& folder, const string& title) {
  m_title = title;
  link_folder = folder;
  // Starts from a fresh listing, so a second call does not leave the previous folder's entries
  // among the new ones.
  m_entries = ::file::listing(&m_dirs);
  if (folder.is_empty()) return;  // nothing to show: the root lists as an empty folder
  m_entries.set_request(folder, false);
  m_entries.list();
}

void link::show_favorites() { show_folder(m_dirs.profile() / "links", "Favoritos"); }

void link::show_desktop() { show_folder(m_dirs.desktop(), "\xC3\x81rea de Trabalho"); }

bool link::has_subdir(const ::file::path& p) { return p == link_folder || native::has_subdir(p); }

::file::listing& link::ls(::file::listing& l) {
  // Cleared before the folder is compared, so a request for another folder comes back empty with
  // status 0.
  l.remove_all();
  l.m_titles.remove_all();
  l.m_status = 0;
  if (!link_folder.is_empty() && l.m_folder == link_folder) {
    // Copies what show_folder kept; a change on disk shows after the next show_folder, not here.
    for (int i = 0; i < m_entries.get_size(); ++i) l.add(m_entries[i]);
    l.m_titles = m_entries.m_titles;
    l.m_status = m_entries.m_status;
  }
  return l;
}

int link::is_dir(const ::file::path& p) {
  // Without the emptiness test, an empty path would equal a link folder that was never set and
  // count as a folder.
  if (!link_folder.is_empty() && p == link_folder) return 1;
  return native::is_dir(p);
}

::file::listing& link::list_roots(::file::listing& l) {
  if (link_folder.is_empty()) return l;
  ::file::path root = link_folder;
  root.set_folder_flag(1);
  l.add(root);
  l.m_titles.add(m_title);
  return l;
}

bool link::accepts_path(const ::file::path& p) { return !link_folder.is_empty() && p == link_folder; }

}  // namespace fs
