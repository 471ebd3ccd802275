// The user's web file system and its files.
#include "filesystem/fs/ifs.h"

#include <cctype>

#include "net/http/http_application.h"
#include "net/http/url.h"
#include "object_model/exception/result.h"
#include "quelm/application.h"
#include "quelm/http_face.h"
#include "values/datetime.h"
#include "values/property_set.h"

namespace {

// The caller's listing answered from the cached one: its kinds and patterns apply.
void answer_from(::file::listing& l, const ::file::listing& cached) {
  // Items and titles go first, so a listing used a second time does not keep its earlier answer.
  l.remove_all();
  l.m_titles.remove_all();
  for (int i = 0; i < cached.get_size(); ++i) {
    const ::file::path& item = cached[i];
    // Only a flag of 1 makes an item a folder; any other value is treated as a file.
    if (!(item.folder_flag() == 1 ? l.m_folders : l.m_files)) continue;
    if (!::file::matches_any_ci(l.m_patterns, item.name().c_str())) continue;
    l.add(item);
  }
  l.m_status = cached.m_status;
}

string ifs_address(const string& host, const char* api, const string& path) {
  // The path is encoded because it travels as a query value.
  return quelm::web_address(host, string(api) + "?path=" + url::encode(path.c_str()));
}

}  // namespace

string ifs_file::read_url(const string& path) { return ifs_address(m_host, "/ifs/get", path); }
string ifs_file::write_url(const string& path) { return ifs_address(m_host, "/ifs/set", path); }
string ifs_file::edit_url(const string& path) { return ifs_address(m_host, "/ifs/xmledit", path); }

ifs::ifs(quelm::application* app) : object(app), fs::data(app) {}
ifs::~ifs() = default;

void ifs::ensure_initialized() {
  if (!m_initialized) m_initialized = true;
}

// The cast drops the upper bits, so the count wraps; times made from it must be compared with
// ms_before, not with a plain less-than.
uint32 ifs::now_ms() { return static_cast<uint32>(get_millis()); }

// The folded key lets spellings that differ in letter case share one entry. Callers hold m_lock.
ifs::dir_listing& ifs::entry_of(const ::file::path& folder) { return m_folders[fs::folded_path_key(folder)]; }

::file::listing& ifs::ls(::file::listing& l) {
  // The mutex is recursive because is_dir and has_subdir already hold it when their own listing
  // comes back here. It stays held during the web request, so other threads wait for that folder's
  // answer.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  dir_listing& entry = entry_of(l.m_folder);
  if (fs::ms_before(now_ms(), entry.valid_until)) {
    answer_from(l, entry);
    return l;
  }
  // Emptied before the request, so a failure leaves no items of an older listing behind.
  entry.remove_all();
  entry.m_status = 0;
  const auto failed = [&]() -> ::file::listing& {
    // A failure is cached as well, so repeated listings do not each send a request. refresh_after
    // is left alone: is_dir may still call ls, which answers from this entry meanwhile.
    entry.valid_until = now_ms() + failure_lifetime_ms;
    // The failure stands with the entry, so the listings it answers meanwhile say so too.
    entry.m_status = 2;
    answer_from(l, entry);
    return l;
  };
  try {
    ensure_initialized();
  } catch (const string& message) {
    if (message == "You have not logged in! Exiting!") throw string("uifs:// You have not logged in!");
    return failed();
  }
  ::http::application* face = quelm::http_face(get_app());
  string text;
  property_set options;
  if (face == nullptr || !face->get(ifs_address(m_host, "/ifs/ls", l.m_folder.str()), text, options)) return failed();
  // The cache keeps the whole folder: kinds and patterns are each caller's.
  ::file::listing whole;
  if (!fs::read_folder_listing(text, l.m_folder, whole, get_app())) return failed();
  for (int i = 0; i < whole.get_size(); ++i) entry.add(whole[i]);
  entry.m_folder = l.m_folder;
  // The clock is read again after the request, so the time spent waiting does not shorten the
  // lifetime.
  const uint32 listed = now_ms();
  entry.refresh_after = listed + listing_lifetime_ms;
  entry.valid_until = listed + listing_lifetime_ms;
  answer_from(l, entry);
  return l;
}

int ifs::is_dir(const ::file::path& p) {
  const string& text = p.str();
  // The root has no parent listing in which to find it, so its spellings are answered here without
  // a request.
  if (text.is_empty() || text.compare_ci("uifs://") == 0 || text.compare_ci("uifs:/") == 0 ||
      text.compare_ci("uifs:") == 0) {
    return 1;
  }
  ensure_initialized();
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const ::file::path folder = p.folder();
  if (!fs::ms_before(now_ms(), entry_of(folder).refresh_after)) {
    ::file::listing listed(this);
    listed.set_request(folder, false);
    listed.list();
  }
  // The search uses the cache entry, which ls fills under the same key, and not the temporary
  // listing.
  const dir_listing& entry = entry_of(folder);
  const string name = p.name();
  for (int i = 0; i < entry.get_size(); ++i) {
    // Letter case is ignored, as in the cache key. A name not found gives 0, and so does a failed
    // listing, whose entry is empty.
    if (entry[i].name().compare_ci(name.c_str()) == 0) return entry[i].folder_flag() == 1 ? 1 : 0;
  }
  return 0;
}

bool ifs::has_subdir(const ::file::path& p) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (fs::ms_before(now_ms(), entry_of(p).valid_until)) return entry_of(p).get_size() > 0;
  ::file::listing listed(this);
  listed.set_request(p, false);
  listed.list();
  const dir_listing& entry = entry_of(p);
  // A failed listing is valid but empty, so it answers false.
  return fs::ms_before(now_ms(), entry.valid_until) && entry.get_size() > 0;
}

bool ifs::fast_has_subdir(const ::file::path& p) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const dir_listing& entry = entry_of(p);
  // With no valid entry the answer is true without a request: here true means perhaps, and only
  // listing the folder settles it.
  if (!fs::ms_before(now_ms(), entry.valid_until)) return true;
  return entry.get_size() > 0;
}

::file::listing& ifs::list_roots(::file::listing& l) {
  ::file::path root("uifs://");
  root.set_folder_flag(1);
  l.add(root);
  l.m_titles.add(string("User Intelligent File System"));
  return l;
}

bool ifs::file_move(const ::file::path&, const ::file::path&) { return false; }

smart_pointer<::file::file> ifs::get_file(const ::file::path& p, ::file::open_flags flags, result_pointer* result) {
  // Drops whatever the caller's result held, so an earlier failure is not taken for one of this
  // opening.
  if (result != nullptr) *result = result_pointer();
  // The host goes along because the file builds its own read, write and edit addresses from it.
  smart_pointer<ifs_file> made(adopt_new(new ifs_file(get_app(), var(p.str()), m_host)));
  return made->open_for(p, flags, result);
}

bool ifs::is_local(const ::file::path&) { return false; }
