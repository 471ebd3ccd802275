// fs::link: one folder of the user (the links in the profile, or the desktop) shown as a root of
// its own, its entries served from the listing made when it was set up; every other path is the
// local provider's.
#pragma once

#include "filesystem/fs/native.h"

namespace fs {

class link : virtual public native {
public:
  explicit link(quelm::application* app = nullptr);

  // The profile's "links" folder, titled "Favoritos".
  virtual void show_favorites();
  // The desktop, titled "Área de Trabalho".
  virtual void show_desktop();
  // The folder given, under the title given; its entries are listed now.
  void show_folder(const ::file::path& folder, const string& title);

  bool has_subdir(const ::file::path& p) override;
  // The link folder's kept entries; any other folder is empty.
  ::file::listing& ls(::file::listing& l) override;
  int is_dir(const ::file::path& p) override;
  ::file::listing& list_roots(::file::listing& l) override;
  bool accepts_path(const ::file::path& p) override;

  string m_title;
  ::file::path link_folder;
  ::file::listing m_entries;
};

}  // namespace fs
