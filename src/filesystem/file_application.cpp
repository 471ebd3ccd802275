// The application's file and folder forwarders.
#include "filesystem/file_application.h"

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/fileset.h"
#include "filesystem/listing.h"
#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "text/string_table.h"
#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/file.h"
#include "streams/memory_file.h"
#include "values/property_set.h"
#include "values/var.h"

namespace file {

namespace {

quelm::system* system_of(quelm::application* app) { return app != nullptr ? app->get_system() : nullptr; }

}  // namespace

namespace dir {

system& application::dirs() {
  // A service handed to the constructor wins and needs no application. One that is looked up is
  // kept for later calls, while a failed lookup leaves the pointer null, so the next call tries
  // again. The pointer is borrowed from the system, which has to outlive its use here.
  if (m_pdirs == nullptr) {
    quelm::system* owner = system_of(get_app());
    if (owner != nullptr) m_pdirs = owner->m_pdir_system.get();
  }
  if (m_pdirs == nullptr) throw simple_exception(get_app(), "no folder service for this application");
  return *m_pdirs;
}

path application::matter_locate_file(const string& name) { return dirs().matter_locate_file(name, get_app()); }
path application::matter_locate_file_path(const string& name) { return path(matter_locate_file(name).str()); }
path application::matter_file(const string& name, bool folder) {
  quelm::session* s = get_app() != nullptr ? get_app()->get_session() : nullptr;
  if (s != nullptr && s->get_text_context() != nullptr)
    return dirs().matter_locate(*s->get_text_context(), name, folder, string(), string(), get_app());
  // Also reached when there is a session but it has no text context yet. The English context is a
  // local that ends with this call.
  quelm::str_context english(get_app());
  return dirs().matter_locate(english, name, folder, string(), string(), get_app());
}
listing& application::matter_ls_file(const string& name, listing& l) {
  return dirs().matter_ls_file(get_app(), name, l);
}
listing& application::matter_ls_dir(const string& name, listing& l) { return dirs().matter_ls_dir(get_app(), name, l); }
listing& application::ls(listing& l) { return dirs().ls(get_app(), l); }
listing& application::rls(listing& l) { return dirs().rls(get_app(), l); }
bool application::has_subfolder(const path& p) { return dirs().has_subfolder(get_app(), p); }
bool application::is(const path& p) { return dirs().is(p, get_app()); }
bool application::is_inside(const path& folder, const path& p) { return dirs().is_inside(folder, p); }
bool application::mk(const path& p) { return dirs().mk(p, get_app()); }
bool application::remove_folder(const path& p, bool recursive) {
  return dirs().remove_folder(p, get_app(), recursive);
}
path application::find_in_folders(const string& folders, const string& name) {
  return dirs().find_in_folders(folders, name, get_app());
}
path application::install_root() { return dirs().install_root(); }
path application::time() { return dirs().time(); }
path application::matter_locator(const string& locale, const string& schema) {
  return dirs().matter_locator(get_app(), locale, schema);
}
array<path> application::matter_candidates(const string& locale, const string& schema, const string& family,
                                           const string& name) {
  return dirs().matter_candidates(get_app(), locale, schema, family, name);
}
path application::appdata() { return dirs().appdata(get_app()); }
path application::data() { return dirs().data(get_app()); }
path application::roaming_install() { return dirs().roaming_install(); }
path application::user_name_folder() { return dirs().user_name_folder(); }
path application::appdata_for(const string& family, const string& name) {
  return dirs().appdata_for(get_app(), family, name);
}
path application::data_for(const string& family, const string& name) { return dirs().data_for(get_app(), family, name); }
path application::roaming_install_for(const string& family, const string& name) {
  return dirs().roaming_install_for(get_app(), family, name);
}
path application::quick_launch() { return dirs().quick_launch(); }
path application::programs() { return dirs().programs(); }
bool application::is_inside_time(const path& p) { return dirs().is_inside_time(p, get_app()); }
listing& application::list_drives(listing& l) { return dirs().list_drives(l); }

}  // namespace dir

namespace {

// A located matter name is a local path; one that names matter again is refused after this many
// steps rather than followed round a loop.
constexpr int matter_depth_limit = 8;

}  // namespace

system& application::files() {
  // Same scheme as the folder side: a given service first, then the system's own, remembered once
  // found.
  if (m_pfiles == nullptr) {
    quelm::system* owner = system_of(get_app());
    if (owner != nullptr) m_pfiles = owner->m_pfile_system.get();
  }
  if (m_pfiles == nullptr) throw simple_exception(get_app(), "no file service for this application");
  return *m_pfiles;
}

dir::application& application::dirs() {
  // Takes the application's own folder forwarder, not the system's folder service, so overrides
  // made in a class derived from dir::application also apply to the matter names located by
  // get_file and write_object.
  if (m_pdirs == nullptr && get_app() != nullptr) m_pdirs = get_app()->dir.get();
  if (m_pdirs == nullptr) throw simple_exception(get_app(), "no folder forwarder for this application");
  return *m_pdirs;
}

bool application::exists(const var& p) { return files().exists(path(p), get_app()); }
var application::length(const var& p) {
  const int64 size = files().length(path(p), get_app());
  var answer;
  // Only a negative size means unknown. An empty file has size 0 and answers the integer 0, so
  // callers must test for null and not for zero.
  if (size < 0)
    answer.set_type(var::type_null, false);
  else
    answer = size;
  return answer;
}
string application::as_string(const var& p) { return files().as_string(path(p), get_app()); }
bool application::as_memory(const var& p, ::memory& into) { return files().as_memory(path(p), into, get_app()); }
bool application::put_contents(const var& p, const string& text) {
  return files().put_contents(path(p), text, get_app());
}
bool application::put_contents(const var& p, const void* data, int64 length) {
  return files().put_contents(path(p), data, length, get_app());
}
result_pointer application::copy(const path& destination, const path& source, bool fail_if_exists) {
  return files().copy(destination, source, fail_if_exists, 0, get_app());
}
result_pointer application::move(const path& destination, const path& source) {
  return files().move(destination, source, get_app());
}
result_pointer application::delete_file(const path& p) { return files().delete_file(p, get_app()); }
result_pointer application::rename_in_folder(const path& destination, const path& source) {
  return files().rename_in_folder(destination, source, get_app());
}
void application::trash(const array<path>& paths) { files().trash(paths, get_app()); }
bool application::trash(const path& p) { return files().trash(p, get_app()); }
result_pointer application::replace_in_names(const path& folder, const string& find, const string& replace) {
  return files().replace_in_names(folder, find, replace, get_app());
}
smart_pointer<file> application::time_square_file_of(const char* suffix, const char* prefix) {
  // The arguments change places here: time_square_file_of(".txt", "log") asks the service for
  // prefix "log" and suffix ".txt".
  return files().time_square_file(get_app(), string(prefix), string(suffix));
}
smart_pointer<file> application::create_file(const path& p) { return files().create_file(p, get_app()); }
var application::as_json(var p) { return files().as_json(path(p), get_app()); }
string application::as_string(var p, var& query) { return files().as_string(path(p), query, get_app()); }
void application::read_lines(string_array<>& lines, var p) { files().read_lines(lines, path(p), get_app()); }
bool application::put_contents(var p, const ::memory& bytes) {
  return files().put_contents(path(p), bytes, get_app());
}
bool application::put_contents(var p, file& reader) { return files().put_contents(path(p), reader, get_app()); }
bool application::put_contents_utf8(var p, const string& text) {
  return files().put_contents_utf8(path(p), text, get_app());
}
bool application::add_contents(var p, const string& text) {
  return files().add_contents(path(p), text, get_app());
}
bool application::transfer(file& target, istream& source) { return files().transfer(get_app(), target, source); }
bool application::transfer(file& target, file& source) { return files().transfer(get_app(), target, source); }
bool application::transfer(file& target, const path& source) { return files().transfer(get_app(), target, source); }
bool application::transfer(ostream& target, istream& source) { return files().transfer(get_app(), target, source); }
bool application::transfer(ostream& target, file& source) { return files().transfer(get_app(), target, source); }
bool application::transfer(ostream& target, const path& source) {
  return files().transfer(get_app(), target, source);
}
bool application::transfer(const path& target, istream& source) { return files().transfer(get_app(), target, source); }
bool application::transfer(const path& target, file& source) { return files().transfer(get_app(), target, source); }
bool application::transfer(const path& target, const path& source) {
  return files().transfer(get_app(), target, source);
}

smart_pointer<file> application::get_file(const var& name, open_flags flags, result_pointer* result) {
  return get_file(name, flags, result, 0);
}

smart_pointer<file> application::get_file(const var& name, open_flags flags, result_pointer* result, int depth) {
  smart_pointer<file> held;
  // A name written in quotes names what is inside them.
  string text = system::name_of(name, held);
  text.trim("\"'");
  if (!held.is_null()) return held;
  if (text.is_empty()) return smart_pointer<file>();
  if (text.begins_ci("matter://")) {
    if (depth >= matter_depth_limit) return smart_pointer<file>();
    const path located = dirs().matter_locate_file(text.substr(9));
    if (located.is_empty()) return smart_pointer<file>();
    // Goes through the whole resolution again, so the located path gets the same trimming and
    // existence test as a name given directly.
    return get_file(var(located.str()), flags, result, depth + 1);
  }
  // Keeps a missing name from reaching the open. Like the other early nulls above, this one leaves
  // the caller's result untouched, so a null file does not imply that the result was set.
  if ((flags & open_create) == 0 && !files().exists(path(text), get_app())) return smart_pointer<file>();
  // The file service opens what it knows: local files, archive entries and web files.
  return files().get_file(path(text), flags, get_app(), result);
}

smart_pointer<file> application::safe_get_file(const var& name, open_flags flags, result_pointer* result) {
  try {
    // The try also covers the exceptions files() and dirs() throw when the application has no
    // service, so here a missing service looks the same as a missing file.
    return get_file(name, flags, result);
  } catch (...) {
    return smart_pointer<file>();
  }
}

bool application::write_object(const var& name, const serializable& object) {
  smart_pointer<file> held;
  // A name written in quotes names what is inside them.
  string text = system::name_of(name, held);
  text.trim("\"'");
  // A held file is written directly, with no image in memory first, so a failure midway can leave
  // part of the object in it. The caller keeps charge of its position and of closing it.
  if (!held.is_null()) {
    byte_ostream out(held.get());
    out.write(object);
    return !out.fail();
  }
  // A name that cannot be located becomes empty here and is refused by the next test, before
  // anything is serialised.
  if (text.begins_ci("matter://")) text = dirs().matter_locate_file(text.substr(9)).str();
  if (text.is_empty()) return false;
  // Written whole into memory first, so the file on disk is replaced in one step or not at all.
  memory_file image(get_app());
  byte_ostream out(&image);
  out.write(object);
  // Tested before the file service is called, so an object that does not serialise cleanly never
  // touches the file on disk.
  if (out.fail()) return false;
  return files().put_contents(path(text), image.get_data(), static_cast<int64>(image.get_size()), get_app());
}

bool application::read_object(const var& name, serializable& object) {
  // Without open_create a missing file comes back as null and is not made. A file object held by
  // the var is read from where it stands, so after writing to it the caller has to seek back
  // first.
  smart_pointer<file> source = get_file(name, open_read | open_binary | open_share_read);
  if (source.is_null()) return false;
  byte_istream in(source.get());
  in.read(object);
  return !in.fail();
}

bool application::put_lines(const var& p, const string_array<>& lines) {
  string text;
  for (int i = 0; i < lines.get_count(); ++i) {
    // The separator goes between texts, not after the last: "a" and "b" give "a\nb", and a single
    // text gives no line end at all. A wanted final line end needs an empty last text.
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return put_contents(p, text);
}

bool application::get_lines(string_array<>& lines, const var& p) {
  // Tells a missing file, which answers false and leaves the array as it was, from an empty one,
  // which answers true.
  if (!exists(p)) return false;
  lines.add_lines(as_string(p), true);
  return true;
}

bool application::exists_or_create(const var& p) {
  if (exists(p)) return true;
  // The new file is held only by a temporary pointer, so this reference to it is dropped before
  // the caller gets its answer.
  return files().create_file(path(p), get_app()).get() != nullptr;
}

void application::pack_fileset(const path& fileset_path, const array<path>& paths) {
  // The fileset is a temporary over the file service and lasts for this one call, so nothing is
  // carried from one packing to the next.
  fileset(files(), get_app()).pack(fileset_path, paths);
}

void application::unpack_fileset(const path& folder, const path& fileset_path) {
  fileset(files(), get_app()).unpack(folder, fileset_path);
}

path application::unique_temp_path(const path& prefix, const string& extension) {
  return files().unique_temp_path(prefix.str(), extension, get_app());
}

path application::time_square_path(const path& root, int levels, const string& prefix, const string& suffix) {
  return files().next_time_square_path(get_app(), root, levels, prefix, suffix);
}

path application::time_square_path() { return files().time_square_path(get_app(), string(), string()); }

bool application::crypto_put_file(const var&, const string&, const string&) {
  // Throws instead of answering false, so a caller cannot take the lack of a cipher for a failed
  // write.
  throw interface_only_exception(get_app(), "this is an interface");
}

bool application::crypto_get_file(const var&, string&, const string&) {
  throw interface_only_exception(get_app(), "this is an interface");
}

}  // namespace file
