// The provider defaults.
#include "filesystem/fs/data.h"

#include <cstring>

#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "streams/file.h"
#include "text/str.h"

namespace fs {

// Gives browsable file systems their default answers, with two helpers for listing caches. The
// existence and length tests both go through find_in_parent, which lists the parent folder and
// searches it by name, so a provider that can list gets both from that. ms_before takes the signed
// difference of two clock counts: with now at 0xFFFFFFF0 and t at 0x10 it is 32, so t is still
// ahead across the wrap.
bool ms_before(uint32 now, uint32 t) { return t != 0 && static_cast<int32>(t - now) > 0; }

std::string folded_path_key(const ::file::path& p) {
  std::string key = p.c_str();
  str::make_lower(key);
  while (key.size() > 1 && key.back() == '/' && key.find("://") + 3 != key.size()) key.pop_back();
  return key;
}

bool data::has_subdir(const ::file::path&) { return false; }
::file::listing& data::ls(::file::listing& l) { return l; }
::file::listing& data::rls(::file::listing& l) { return l; }
int data::is_dir(const ::file::path&) { return -1; }

::file::listing& data::list_roots(::file::listing& l) {
  l.set_not_handled();
  return l;
}

bool data::accepts_path(const ::file::path&) { return true; }

int data::find_in_parent(const ::file::path& p, ::file::listing& parent) {
  parent.m_provider = this;
  parent.set_request(p.folder(), false);
  parent.list();
  // A listing nobody handled gives the same -1 as a missing name, so file_exists answers false for
  // both.
  if (!parent.handled()) return -1;
  const string name = p.name();
  for (int i = 0; i < parent.get_size(); ++i) {
    // Letter case counts here; a provider that ignores it needs its own search.
    if (parent[i].name() == name) return i;
  }
  return -1;
}

bool data::file_exists(const ::file::path& p) {
  ::file::listing parent(this);
  return find_in_parent(p, parent) >= 0;
}

int64 data::file_length(const ::file::path& p) {
  ::file::listing parent(this);
  const int found = find_in_parent(p, parent);
  return found < 0 ? -1 : parent[found].size();
}

bool data::file_move(const ::file::path&, const ::file::path&) { return false; }

smart_pointer<::file::file> data::get_file(const ::file::path&, ::file::open_flags, result_pointer* result) {
  if (result != nullptr) result->add(adopt_new(new ::file::exception(get_app(), 0, -1, nullptr)));
  return nullptr;
}

bool data::fast_has_subdir(const ::file::path& p) { return has_subdir(p); }
smart_pointer<data> data::provider_for(const ::file::path&) { return smart_pointer<data>(this); }
smart_pointer<data> data::leaf_provider_for(const ::file::path&) { return smart_pointer<data>(this); }

bool data::is_link(const ::file::path& p) {
  return str::iends_with(p.c_str(), ".lnk");
}

bool data::is_local(const ::file::path&) { return true; }

}  // namespace fs
