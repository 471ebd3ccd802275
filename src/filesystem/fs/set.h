// fs::set: the provider of providers. Its roots are theirs, in the order the providers were
// added; every other request goes to the provider whose root holds the path (the longest such
// root, matched at a separator).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "filesystem/fs/data.h"

namespace fs {

class set : public data {
public:
  explicit set(quelm::application* app = nullptr) : object(app), data(app) {}

  void add_provider(data* provider);

  bool has_subdir(const ::file::path& p) override;
  // The empty folder lists the roots; a folder no root holds is not handled.
  ::file::listing& ls(::file::listing& l) override;
  ::file::listing& rls(::file::listing& l) override;
  // A path that knows it is a folder or a file says so without asking.
  int is_dir(const ::file::path& p) override;
  // Rebuilds the root map from every provider's roots.
  ::file::listing& list_roots(::file::listing& l) override;
  bool accepts_path(const ::file::path& p) override;
  // Within one provider its move; across providers (or where no root holds a path) a copy by
  // the file service, the source left where it is.
  bool file_move(const ::file::path& destination, const ::file::path& source) override;
  smart_pointer<::file::file> get_file(const ::file::path& p, ::file::open_flags flags,
                                       result_pointer* result) override;
  bool fast_has_subdir(const ::file::path& p) override;
  // Null when no listed root holds the path.
  smart_pointer<data> provider_for(const ::file::path& p) override;
  smart_pointer<data> leaf_provider_for(const ::file::path& p) override;
  bool is_link(const ::file::path& p) override;
  bool is_local(const ::file::path& p) override;

  // Whether the root holds the path: equal, or followed by a separator in it.
  static bool root_holds(const std::string& root, const char* path);

  std::vector<smart_pointer<data>> m_providers;

private:
  std::mutex m_lock;
  std::map<std::string, smart_pointer<data>> root_map;
};

}  // namespace fs
