// fs::data: a browsable file system (a provider): listings, roots, folder and existence tests,
// lengths, opening and moving, for the paths of its kind. Every operation has a neutral default.
#pragma once

#include "containers/smart_pointer.h"
#include "filesystem/listing.h"
#include "filesystem/path.h"
#include "object_model/object.h"
#include "streams/file_types.h"

#include <string>

class result_pointer;

namespace file {
class file;
}

namespace fs {

class data : virtual public ::object, public ::file::listing_provider {
public:
  explicit data(quelm::application* app = nullptr) : object(app) {}

  virtual bool has_subdir(const ::file::path& p);
  virtual ::file::listing& ls(::file::listing& l);
  virtual ::file::listing& rls(::file::listing& l);
  // -1 unknown, 0 no, 1 yes.
  virtual int is_dir(const ::file::path& p);
  // The provider's starting points with their titles; not handled here.
  virtual ::file::listing& list_roots(::file::listing& l);
  virtual bool accepts_path(const ::file::path& p);
  // Lists the parent folder and looks for the name.
  virtual bool file_exists(const ::file::path& p);
  // The size its parent's listing records; -1 when the listing has no such name.
  virtual int64 file_length(const ::file::path& p);
  // True only when the source was moved.
  virtual bool file_move(const ::file::path& destination, const ::file::path& source);
  // Null, with a file::exception in the result when one is given; never throws.
  virtual smart_pointer<::file::file> get_file(const ::file::path& p, ::file::open_flags flags,
                                               result_pointer* result);
  virtual bool fast_has_subdir(const ::file::path& p);
  virtual smart_pointer<data> provider_for(const ::file::path& p);
  virtual smart_pointer<data> leaf_provider_for(const ::file::path& p);
  // The name ends with ".lnk", any case.
  virtual bool is_link(const ::file::path& p);
  virtual bool is_local(const ::file::path& p);

  ::file::listing& perform_file_listing(::file::listing& l) override { return ls(l); }
  ::file::listing& perform_file_relative_name_listing(::file::listing& l) override { return rls(l); }

protected:
  // The entry of the path's folder listing that names it; -1 when none.
  int find_in_parent(const ::file::path& p, ::file::listing& parent);
};

// The listing caches of the providers: whether the 32-bit millisecond time t still lies ahead of
// now (counts wrap after 49 days, so only their difference is compared; 0 is a time never set,
// which is never ahead however long the clock has run).
bool ms_before(uint32 now, uint32 t);
// The key a provider whose paths ignore letter case files a path's cache entry under: folded,
// without trailing '/' (but for the one of a bare "scheme://").
std::string folded_path_key(const ::file::path& p);

}  // namespace fs
