// The provider set's roots and routing.
#include "filesystem/fs/set.h"

#include <cstring>

#include "filesystem/file_system.h"
#include "object_model/exception/result.h"
#include "streams/file.h"

namespace fs {

// Routes each file request to the provider whose listed root is the longest one that holds the
// path. list_roots builds root_map from the providers' own roots, provider_for searches it, and
// the other requests are forwarded to what it returns. Until the roots have been listed the map is
// empty and no path finds a provider, so a listing of the empty folder or a call of list_roots has
// to come first.
void set::add_provider(data* provider) {
  if (provider != nullptr) m_providers.emplace_back(provider);
}

bool set::root_holds(const std::string& root, const char* path) {
  if (root.empty() || std::strncmp(root.c_str(), path, root.size()) != 0) return false;
  const char next = path[root.size()];
  return next == '\0' || next == '/' || next == '\\' || root.back() == '/' || root.back() == '\\';
}

smart_pointer<data> set::provider_for(const ::file::path& p) {
  std::lock_guard guard(m_lock);
  const data* best = nullptr;
  std::size_t best_length = 0;
  for (const auto& [root, provider] : root_map) {
    if (provider.is_null() || root.size() <= best_length || !root_holds(root, p.c_str())) continue;
    best = provider.get();
    best_length = root.size();
  }
  return smart_pointer<data>(const_cast<data*>(best));
}

smart_pointer<data> set::leaf_provider_for(const ::file::path& p) {
  smart_pointer<data> provider = provider_for(p);
  if (provider.is_null()) return smart_pointer<data>(this);
  return provider->leaf_provider_for(p);
}

::file::listing& set::list_roots(::file::listing& l) {
  std::unique_lock guard(m_lock);
  root_map.clear();
  const std::vector<smart_pointer<data>> providers = m_providers;
  for (const auto& provider : providers) {
    ::file::listing roots(provider.get());
    // The lock is released around the call because std::mutex is not recursive: a provider that
    // came back into this set would deadlock.
    guard.unlock();
    provider->list_roots(roots);
    guard.lock();
    if (!roots.handled()) continue;
    for (int i = 0; i < roots.get_size(); ++i) {
      l.add(roots[i]);
      // A missing title is filled with an empty one, which keeps the titles parallel to the
      // entries.
      l.m_titles.add(i < roots.m_titles.get_size() ? roots.m_titles[i] : string());
      // When two providers report the same root both entries are listed, but the later provider
      // gets the paths.
      root_map[roots[i].c_str()] = provider;
    }
  }
  return l;
}

::file::listing& set::ls(::file::listing& l) {
  if (l.m_folder.is_empty()) return list_roots(l);
  smart_pointer<data> provider = provider_for(l.m_folder);
  if (provider.is_null()) {
    l.set_not_handled();
    return l;
  }
  return provider->ls(l);
}

::file::listing& set::rls(::file::listing& l) {
  if (l.m_folder.is_empty()) return list_roots(l);
  smart_pointer<data> provider = provider_for(l.m_folder);
  if (provider.is_null()) {
    l.set_not_handled();
    return l;
  }
  return provider->rls(l);
}

int set::is_dir(const ::file::path& p) {
  if (p.folder_flag() == 0 || p.folder_flag() == 1) return p.folder_flag();
  smart_pointer<data> provider = provider_for(p);
  return provider.is_null() ? -1 : provider->is_dir(p);
}

bool set::has_subdir(const ::file::path& p) {
  smart_pointer<data> provider = provider_for(p);
  return !provider.is_null() && provider->has_subdir(p);
}

bool set::fast_has_subdir(const ::file::path& p) {
  smart_pointer<data> provider = provider_for(p);
  return !provider.is_null() && provider->fast_has_subdir(p);
}

bool set::accepts_path(const ::file::path& p) {
  smart_pointer<data> provider = provider_for(p);
  return !provider.is_null() && provider->accepts_path(p);
}

bool set::is_link(const ::file::path& p) {
  smart_pointer<data> provider = provider_for(p);
  return !provider.is_null() && provider->is_link(p);
}

bool set::is_local(const ::file::path& p) {
  smart_pointer<data> provider = provider_for(p);
  // A path under no listed root counts as local.
  return provider.is_null() || provider->is_local(p);
}

smart_pointer<::file::file> set::get_file(const ::file::path& p, ::file::open_flags flags, result_pointer* result) {
  smart_pointer<data> provider = provider_for(p);
  // *result is left untouched here, so the null pointer is the caller's only sign.
  if (provider.is_null()) return nullptr;
  return provider->get_file(p, flags, result);
}

bool set::file_move(const ::file::path& destination, const ::file::path& source) {
  smart_pointer<data> to = provider_for(destination);
  smart_pointer<data> from = provider_for(source);
  if (!to.is_null() && to.get() == from.get()) return to->file_move(destination, source);
  // Across providers the file is copied and the source stays; true only when the copy was made.
  try {
    ::file::system files(get_app());
    return files.copy(destination, source, false, 1, get_app()).succeeded();
  } catch (...) {
    return false;
  }
}

}  // namespace fs
