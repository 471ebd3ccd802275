// The file service on the local file system and ZIP archives.
#include "filesystem/file_system.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/download_file.h"
#include "filesystem/file_digest.h"
#include "filesystem/file_application.h"
#include "filesystem/file_utilities.h"
#include "filesystem/fs/data.h"
#include "object_model/exception/exception.h"
#include "object_model/exception/file_exception.h"
#include "object_model/memory/memory.h"
#include "object_model/whole_file.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/shell/shell.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "streams/file.h"
#include "streams/file_failure.h"
#include "streams/file_helpers.h"
#include "streams/ostream.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/simple_binary_file.h"
#include "streams/zip/in_file.h"
#include "streams/zip/util.h"
#include "text/escape.h"
#include "text/parse/number_text.h"
#include "text/string_convert.h"
#include "values/datetime.h"
#include "values/property_set.h"
#include "values/var.h"

namespace file {

namespace {

// Web addresses, resource names and the providers' paths ("uifs://", "fs://", "ftp://"): none of
// them is ever a local file, whether this service can open it or not.
bool is_web_path(const string& text) {
  // The zip test guards only the general URL check, so an archive path that merely looks like a
  // URL to is_url is still handled as an archive.
  return is_web_address(text) || text.begins_ci("matter://") ||
         (!is_zip_path(text) && is_url(text.c_str()));
}

// Callers may pass a null result when they only want to know whether a file came back. It is
// written on failure alone, so a caller's earlier value survives a success.
void set_result(result_pointer* result, quelm::application* app, int cause, int os_error, const path& p) {
  if (result != nullptr) *result = failure_result(app, cause, os_error, p.c_str());
}

// Derives the cause from the system's error code, so that the result carries both. Use it where an
// error code is at hand, and failure_result where the cause has to be chosen.
result_pointer failure(quelm::application* app, int os_error, const path& p) {
  return failure_result(app, platform::os_error_to_file_cause(os_error), os_error, p.c_str());
}

// Closes the handle when the scope ends, by return or by exception. Code that closes the handle
// itself must set h back to INVALID_HANDLE_VALUE, as commit does, or it would be closed twice.
struct handle_guard {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~handle_guard() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Pads to two digits, 7 to "07", because max_numbered_index only counts names whose number has two
// digits. The callers here stay within 0 to 99.
string two_digits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return string(text);
}

// Held by next_time_square_path from the first listing to the creation of the file, so two threads
// cannot pick the same number. Against other processes only the exclusive creation in try_create
// helps.
std::mutex time_square_lock;

}  // namespace

system::system(quelm::application* app) : object(app) {}
system::~system() = default;

// The application's own file service goes first, since it may open more kinds of path than this
// class. Without an application or its service, a service made for this one call opens the file.
smart_pointer<file> system::get_application_file(quelm::application* app, const string& name, open_flags flags,
                                                 result_pointer* result) {
  if (app != nullptr && app->file.is_set()) return app->file->get_file(var(name), flags, result);
  system files(app);
  return files.get_file(path(name), flags, app, result);
}

// Sorts the path by kind and hands it to the matching opener: web address, matter, provider path,
// archive entry, then local file. The order matters, because the last step takes whatever is left
// as a local name. Failure is a null pointer, with the reason in the result when the caller gave
// one.
smart_pointer<file> system::get_file(const path& p, open_flags flags, quelm::application* app,
                                     result_pointer* result) {
  if (p.is_empty()) {
    set_result(result, app, exception::badPath, ERROR_PATH_NOT_FOUND, p);
    return smart_pointer<file>();
  }
  if (!is_zip_path(p.str()) && is_web_address(p.str())) {
    return get_web_file(p.str(), flags, app, result);
  }
  if (p.str().begins_ci("matter://")) return get_matter_file(p.str().mid(9), flags, app, result);
  if (is_web_path(p.str())) {
    // A provider's path ("uifs://", "fs://", "ftp://") is its provider's to open, through the
    // application's file service: not found here, and says so.
    set_result(result, app, exception::fileNotFound, ERROR_NOT_SUPPORTED, p);
    return smart_pointer<file>();
  }
  if (is_zip_path(p.str())) {
    // Archive entries can only be read: a request with the write flag is refused before the
    // archive is touched.
    if ((flags & open_write) != 0) {
      set_result(result, app, exception::accessDenied, ERROR_ACCESS_DENIED, p);
      return smart_pointer<file>();
    }
    zip::InFile entry(app);
    if (!entry.open(p.c_str())) {
      set_result(result, app, exception::fileNotFound, ERROR_FILE_NOT_FOUND, p);
      return smart_pointer<file>();
    }
    // The entry is read whole into memory, so the archive is not held open behind the caller.
    smart_pointer<memory_file> copy(adopt_new(new memory_file(app)));
    // Copies in pieces of 64 KB until a read gives 0, which marks the end. An empty entry
    // therefore gives an empty memory file, not a failure.
    char buffer[65536];
    for (;;) {
      const memsize got = entry.read(buffer, sizeof buffer);
      if (got == 0) break;
      copy->write(buffer, got);
    }
    // The writes left the position at the end; without this the caller's first read would find
    // nothing.
    copy->seek_to_begin();
    return smart_pointer<file>(copy.get());
  }
  smart_pointer<simple_binary_file> opened(adopt_new(new simple_binary_file(app)));
  // The opener's own result goes to the caller unchanged, so the system's reason for the failure
  // is kept.
  result_pointer outcome = opened->open(p.str(), flags);
  if (outcome.failed()) {
    if (result != nullptr) *result = outcome;
    return smart_pointer<file>();
  }
  return smart_pointer<file>(opened.get());
}

::fs::data* system::user_file_system(quelm::application* app) {
  // Looks for the session on the application first and then on its system. With no session, no
  // account or nobody signed in the answer is null, which callers must expect.
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  if (session == nullptr && app != nullptr && app->get_system() != nullptr) {
    session = static_cast<quelm::application*>(app->get_system())->get_session();
  }
  if (session == nullptr) return nullptr;
  smart_pointer<::vantorp::vantorp> account(session->m_paccount);
  if (account.is_null()) return nullptr;
  ::vantorp::user* signed_in = account->get_user(true, nullptr);
  return signed_in != nullptr ? signed_in->get_ifs() : nullptr;
}

// Without a signed-in user's file system the answer is false, the same as for a file that is not
// there.
bool system::user_file_exists(const path& p, quelm::application* app) {
  smart_pointer<::fs::data> web(user_file_system(app));
  return web.is_set() && web->file_exists(p);
}

// Finds another application of the session by its id. Null means that nobody else can answer: no
// session, an empty or unknown id, the asking application itself, or one without an id or a file
// service.
quelm::application* system::running_application(const string& app_id, quelm::application* app) {
  quelm::application* owning = get_app() != nullptr ? get_app() : app;
  quelm::system* owner = owning != nullptr ? owning->get_system() : nullptr;
  // The application at hand may itself be the system, in which case it has no system above it and
  // is used directly.
  if (owner == nullptr && owning != nullptr && owning->is_system()) owner = dynamic_cast<quelm::system*>(owning);
  quelm::session* session = owner != nullptr ? static_cast<quelm::application*>(owner)->get_session() : nullptr;
  if (session == nullptr || app_id.is_empty()) return nullptr;
  quelm::application* found = nullptr;
  // Leaving out the asking application keeps get_matter_file from forwarding a name to the very
  // application that is looking it up.
  if (!session->m_application_by_id.lookup(app_id, found) || found == nullptr || found == app) return nullptr;
  if (found->get_app_id().is_empty() || found->file.is_null()) return nullptr;
  return found;
}

smart_pointer<file> system::get_matter_file(const string& name, open_flags flags, quelm::application* app,
                                            result_pointer* result) {
  const auto not_found = [&] {
    set_result(result, app, exception::fileNotFound, ERROR_FILE_NOT_FOUND, path(string("matter://") + name));
    return smart_pointer<file>();
  };
  ::file::dir::application* dirs = app != nullptr ? app->dir.get() : nullptr;
  if (dirs == nullptr || name.is_empty()) return not_found();
  // The application's own matter when the host part is its id, else the name as a whole.
  const strsize slash = name.find('/');
  const string host = slash < 0 ? name : name.left(slash);
  // A slash is required: a bare "notes" is taken as the name of a matter item even when it equals
  // the application's id.
  const bool own = slash >= 0 && host == app->get_app_id();
  if (!own) {
    // Another application of this process's session that runs under that id answers for its
    // own matter through its file forwarder.
    quelm::application* other = running_application(host, app);
    if (other != nullptr) return other->file->get_file(var(string("matter://") + name), flags, result);
  }
  const string wanted = own ? name.mid(slash + 1) : name;
  path located;
  try {
    // The lookup reports a missing item by throwing; that becomes an ordinary "not found" for the
    // caller. Exceptions of other types pass through.
    located = dirs->matter_locate_file(wanted);
  } catch (const ::exception::exception&) {
    return not_found();
  }
  // A located name opens as a local file; one that names matter or the web again is not
  // followed, so no two names can send the lookup round in a circle.
  if (located.is_empty() || is_web_path(located.str()) || located.str().begins_ci("matter://")) return not_found();
  return get_file(located, flags, app, result);
}

// Reads a file name out of a value of several possible types. Either held is set, and the text is
// empty, or the text is the name; when both are empty the value named nothing. For a list of
// strings only the first one counts.
string system::name_of(const var& name, smart_pointer<file>& held, property_set* http_set) {
  switch (name.get_type()) {
    case var::type_element:
      if (auto* f = dynamic_cast<file*>(name.get_object())) held = smart_pointer<file>(f);
      return string();
    case var::type_string:
    case var::type_pstring:
      return name.get_string();
    case var::type_stra:
      return name.stra().get_count() > 0 ? name.stra()[0] : string();
    case var::type_propset: {
      // The cast is there because the value comes in as const; the set is only read here.
      property_set& set = const_cast<var&>(name).propset();
      // A file object under "file" wins over "url", and then the request options are not read at
      // all.
      if (const property* entry = set.find("file")) {
        if (auto* f = dynamic_cast<file*>(entry->get_object())) {
          held = smart_pointer<file>(f);
          return string();
        }
      }
      const property* options = http_set != nullptr ? set.find("http_set") : nullptr;
      if (options != nullptr && options->get_value().get_type() == var::type_propset) *http_set = options->propset();
      const property* url = set.find("url");
      return url != nullptr ? url->get_string() : string();
    }
    default:
      return string();
  }
}

smart_pointer<file> system::get_file_by_var(const var& name, open_flags flags, quelm::application* app,
                                            result_pointer* result) {
  // Clears what an earlier call may have left, so a failure found there afterwards belongs to this
  // call.
  if (result != nullptr) *result = result_pointer();
  smart_pointer<file> held;
  property_set http_set;
  const string text = name_of(name, held, &http_set);
  // A value that already holds an open file gives that file back as it is; the flags are not
  // applied to it.
  if (held.is_set()) return held;
  // Only a property set's address is asked with request options.
  property_set* options = name.get_type() == var::type_propset ? &http_set : nullptr;
  // No name means a null file without a failure in the result, so callers have to test the
  // pointer, not just the result.
  if (text.is_empty()) return smart_pointer<file>();
  // get_file has no parameter for request options, so a web address that came with a property set
  // goes straight to the web opener.
  if (options != nullptr && !is_zip_path(text) && is_web_address(text)) {
    return get_web_file(text, flags, app, result, options);
  }
  return get_file(path(text), flags, app, result);
}

// Answers for web addresses, archive entries and local names; providers' paths are always false
// here, since this service cannot ask them.
bool system::exists(const path& p, quelm::application* app) {
  if (p.is_empty()) return false;
  if (!is_zip_path(p.str()) && is_web_address(p.str())) {
    return http_exists(app, p.str());
  }
  if (is_web_path(p.str())) return false;
  if (is_zip_path(p.str())) {
    zip::Util util;
    return util.exists(app, p.c_str());
  }
  // Folders have attributes too, so a local folder counts as existing.
  return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The length in bytes. For archive entries and local paths, -1 means it could not be found out,
// and a folder also gives -1, so 0 is left to mean a file that is really empty.
int64 system::length(const path& p, quelm::application* app) {
  if (!is_zip_path(p.str()) && is_web_address(p.str())) {
    return http_length(app, p.str());
  }
  if (is_zip_path(p.str())) {
    zip::InFile entry(app);
    if (!entry.open(p.c_str())) return -1;
    return entry.get_length();
  }
  platform::descriptor_status status;
  if (!platform::get_path_status(p.c_str(), status) || status.folder) return -1;
  return status.size;
}

bool system::as_memory(const path& p, ::memory& into, quelm::application* app) {
  smart_pointer<file> source = get_file(p, open_read | open_binary | open_share_all, app);
  if (source.is_null()) return false;
  // Emptied only once the source is open: when opening fails, the caller's memory keeps what it
  // had.
  into.allocate(0);
  char buffer[65536];
  for (;;) {
    const memsize got = source->read(buffer, sizeof buffer);
    if (got == 0) break;
    // Keeps the total below 4 GB, because append here and text_of_file_bytes both count in 32
    // bits. A larger file gives false, with the part read so far still in the memory.
    if (into.get_size() + got > 0xFFFFFFF0ull) return false;
    into.append(buffer, static_cast<uint32>(got));
  }
  return true;
}

namespace {

// The text of whole-file bytes: a UTF-8 BOM is dropped, UTF-16 with its BOM becomes UTF-8.
string text_of_file_bytes(const ::memory& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.get_data());
  const uint32 size = static_cast<uint32>(bytes.get_size());
  // The size is tested before the bytes, so an empty or very short file is never read past its
  // end.
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    return string(reinterpret_cast<const char*>(data) + 3, static_cast<strsize>(size - 3));
  }
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    const bool little = data[0] == 0xFF;
    std::u16string units;
    // Starts after the two BOM bytes and takes whole pairs only. Of 5 bytes, the pair at 2 and 3
    // is used and the odd byte at 4 is dropped.
    for (uint32 i = 2; i + 1 < size; i += 2) {
      // The BOM decides which byte is the low one: 41 00 after FF FE and 00 41 after FE FF both
      // give 0x0041, "A".
      units.push_back(static_cast<char16_t>(little ? (data[i] | (data[i + 1] << 8)) : ((data[i] << 8) | data[i + 1])));
    }
    return str::from_utf16_count(units.c_str(), static_cast<strsize>(units.size()));
  }
  // Without a BOM the bytes are taken as they are, with no conversion and no check of their
  // encoding.
  return string(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
}

}  // namespace

string system::as_string(const path& p, quelm::application* app) {
  const string& text = p.str();
  if (text.begins("file://")) {
    // A file URL names a local file: "file:///home/x" is "/home/x" (its host, when it names
    // one, must be this machine).
    string local = text.mid(7);
    if (local.begins("localhost/")) local = local.mid(9);
    if (!local.begins("/")) return string();
    const path file_path(local);
    if (!exists(file_path, app)) return string();
    return as_string(file_path, app);
  }
  ::memory bytes;
  // A failed read and an empty file both give the empty text; a caller who must tell them apart
  // should use as_memory.
  if (!as_memory(p, bytes, app)) return string();
  return text_of_file_bytes(bytes);
}

string system::as_string(const path& p, var& query, quelm::application* app) {
  const string& text = p.str();
  // Only real web addresses use the query; for the rest it is ignored and left untouched.
  if (is_zip_path(text) || !is_web_address(text) || is_resource_address(text)) {
    return as_string(p, app);
  }
  property_set& options = query.propset();
  // This is written into the caller's own query, so the option is still there after the call.
  options["raw_http"] = true;
  ::memory bytes;
  if (!http_get(app, text, bytes, options)) return string();
  return text_of_file_bytes(bytes);
}

// Replaces a file's contents by writing a temporary file next to it and giving it the name only
// when everything is written, so a failure on the way does not leave a half-written target. The
// bytes come from source when it is set, and then data and length are ignored.
bool system::commit(const path& p, const void* data, int64 length, file* source) {
  if (p.is_empty() || is_web_path(p.str()) || is_zip_path(p.str())) return false;
  const path folder = p.folder();
  if (folder.has_char() && !::dir::create_folders(folder)) return false;
  handle_guard out;
  // Makes the file and hands over its open handle through out.h, which the guard closes if
  // anything leaves early.
  const path temporary(temporary_beside(p.str(), &out.h));
  if (temporary.is_empty()) return false;
  bool ok = true;
  // A reader may throw in the middle. It is caught here so that the temporary file is still closed
  // and deleted below.
  try {
    if (source != nullptr) {
      char buffer[65536];
      for (;;) {
        const memsize got = source->read(buffer, sizeof buffer);
        if (got == 0) break;
        if (!write_all(out.h, buffer, static_cast<int64>(got))) {
          ok = false;
          break;
        }
      }
    } else {
      ok = write_all(out.h, data, length);
    }
  } catch (...) {
    ok = false;
  }
  // The bytes go to disk before the file takes the target's name; otherwise a crash could leave
  // the name on contents that were never stored.
  ok = ok && FlushFileBuffers(out.h);
  // The close stands first in the condition so that it runs even after a failed write. Its own
  // failure also counts, as it can report a write that went wrong late.
  ok = CloseHandle(out.h) && ok;
  out.h = INVALID_HANDLE_VALUE;
  if (ok) return commit_temporary(temporary.str(), p.str());
  // Reached only after the handle is closed, since an open file may refuse to be deleted.
  DeleteFileA(temporary.c_str());
  return false;
}

bool system::put_contents(const path& p, const void* data, int64 length, quelm::application*) {
  // Null data is accepted with length 0, which makes an empty file; a negative length is refused.
  if (length < 0 || (data == nullptr && length > 0)) return false;
  return commit(p, data, length, nullptr);
}

bool system::put_contents(const path& p, const string& text, quelm::application* app) {
  return put_contents(p, text.c_str(), text.get_length(), app);
}

bool system::put_contents(const path& p, const ::memory& bytes, quelm::application* app) {
  return put_contents(p, bytes.get_data(), static_cast<int64>(bytes.get_size()), app);
}

// Reads from where the reader stands, not from its start: rewind it first if the whole file is
// wanted.
bool system::put_contents(const path& p, file& reader, quelm::application*) { return commit(p, nullptr, 0, &reader); }

// Puts a UTF-8 BOM before the text. as_string drops it again, so text written here reads back
// unchanged.
bool system::put_contents_utf8(const path& p, const string& text, quelm::application* app) {
  string with_bom("\xEF\xBB\xBF");
  with_bom.append(text);
  return put_contents(p, with_bom, app);
}

// Appends to the file in place, without the temporary file that commit uses, so a failure can
// leave part of the data behind.
bool system::add_contents(const path& p, const void* data, int64 length, quelm::application*) {
  if (p.is_empty() || is_web_path(p.str()) || is_zip_path(p.str())) return false;
  if (length < 0 || (data == nullptr && length > 0)) return false;
  return append_to_file(p, data, length, 0);
}

bool system::add_contents(const path& p, const string& text, quelm::application* app) {
  return add_contents(p, text.c_str(), text.get_length(), app);
}

var system::as_json(const path& p, quelm::application* app) {
  const string text = as_string(p, app);
  var value;
  // An empty or unreadable file gives an empty value, unlike malformed JSON, which gives the
  // failed result below.
  if (text.is_empty()) return value;
  try {
    const char* cursor = text.c_str();
    value.parse_json(cursor, cursor + text.get_length());
  } catch (...) {
    // A failed result, never a value: a file holding the number 1 must read differently.
    return var::result(-1);
  }
  return value;
}

bool system::is_read_only(const path& p) {
  return (GetFileAttributesA(p.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
}

bool system::transfer(const path& p, file& source, quelm::application* app) { return transfer(app, p, source); }

// Twenty digits hold the largest 64-bit counter, so the names have equal length and sort by
// number: counter 3 for "a.zip" gives "a.zip.downloading.00000000000000000003". The name stays in
// the target's folder, which commit_download insists on.
path system::download_temporary(const path& target, uint64 counter) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(counter));
  return path(target.str() + ".downloading." + digits);
}

bool system::create_download_file(quelm::application* app, path& temporary, const path& target,
                                  smart_pointer<file>& out) {
  // Drops the caller's earlier file first, so after a failure out is empty and cannot be taken for
  // the new download.
  out.release();
  if (target.is_empty() || is_web_path(target.str()) || is_zip_path(target.str())) return false;
  const path folder = target.folder();
  if (folder.has_char() && !::dir::create_folders(folder)) return false;
  constexpr uint64 most_counters = 10000;
  // Leftovers of earlier downloads keep their names, so the counter climbs until a name is free.
  // The limit ends the search in a folder full of them.
  for (uint64 counter = 0; counter < most_counters; ++counter) {
    temporary = download_temporary(target, counter);
    smart_pointer<download_file> made(adopt_new(new download_file(app)));
    if (made->create(temporary)) {
      out = smart_pointer<file>(made.get());
      return true;
    }
    // Only a taken name is worth another counter.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  // Clears the last name tried: that file was not made here, and the caller must not delete or
  // commit it.
  temporary = path();
  return false;
}

// Last step of a download, called when the temporary file is complete and closed. It must lie in
// the target's folder; if it does not, or if an exception comes up, it is deleted here.
bool system::commit_download(quelm::application*, const path& target, const path& temporary) {
  try {
    // The finished download takes the target's place: replacing it is what the commit is for
    // (a plain move never replaces).
    if (target.folder() != temporary.folder()) {
      DeleteFileA(temporary.c_str());
      return false;
    }
    return commit_temporary(temporary.str(), target.str());
  } catch (...) {
    DeleteFileA(temporary.c_str());
    return false;
  }
}

// Copies from where the reader stands to where the writer stands, until a read gives 0; an empty
// source is a success. On false the writer may already hold part of the data, and the caller has
// to deal with it.
bool system::transfer(file& writer, file& reader) {
  try {
    // 256 KB are taken from the heap, which is too much to put on the stack.
    std::vector<char> buffer(0x40000);
    for (;;) {
      const memsize got = reader.read(buffer.data(), static_cast<memsize>(buffer.size()));
      if (got == 0) return true;
      writer.write(buffer.data(), got);
    }
  } catch (...) {
    return false;
  }
}

// Downloads into a temporary file, closes it and then commits it, so the target keeps its old
// contents until the new ones are complete.
bool system::transfer(quelm::application* app, const path& target, file& source) {
  path temporary;
  smart_pointer<file> out;
  if (!create_download_file(app, temporary, target, out)) return false;
  bool written = transfer(*out, source);
  try {
    // Closing can throw when buffered data cannot be written, so it has to succeed before the file
    // is committed.
    if (written) out->close();
  } catch (...) {
    written = false;
  }
  // Lets go of the file before it is deleted or renamed, either of which may fail while it is
  // open.
  out.release();
  if (!written) {
    // What a failed transfer wrote is no file anybody wants.
    DeleteFileA(temporary.c_str());
    return false;
  }
  return commit_download(app, target, temporary);
}

// Opens the source before any temporary file is made, so a missing source leaves nothing behind at
// the target.
bool system::transfer(quelm::application* app, const path& target, const path& source) {
  smart_pointer<file> in;
  try {
    in = get_file(source, open_read | open_binary | open_share_read, app);
  } catch (...) {
    return false;
  }
  return in.is_set() && transfer(app, target, *in);
}

// Writes straight into the open file given, without a temporary: what was written before a failure
// stays in it.
bool system::transfer(quelm::application* app, file& target, const path& source) {
  smart_pointer<file> in;
  try {
    in = get_file(source, open_read | open_binary | open_share_read, app);
  } catch (...) {
    return false;
  }
  return in.is_set() && transfer(target, *in);
}

bool system::has_file(quelm::application*, stream_base& holder) { return holder.get_file() != nullptr; }

// Setting null takes the stream's file away and answers false; true means the stream really holds
// a file afterwards.
bool system::set_file(quelm::application* app, stream_base& holder, file* f) {
  holder.set_file(f);
  return f != nullptr && has_file(app, holder);
}

// An exception while opening leaves the stream as it was, but a source that merely gives no file
// is set as null and clears it.
bool system::open_input(quelm::application* app, istream& holder, const path& source) {
  smart_pointer<file> in;
  try {
    in = get_file(source, open_read | open_binary, app);
  } catch (...) {
    return false;
  }
  return set_file(app, holder, in.get());
}

// The temporary name goes back to the caller, who needs it for commit_download once the stream has
// been written and closed.
bool system::create_download_file(quelm::application* app, path& temporary, const path& target, ostream& holder) {
  smart_pointer<file> out;
  if (!create_download_file(app, temporary, target, out)) return false;
  return set_file(app, holder, out.get());
}

bool system::transfer(quelm::application* app, file& target, istream& source) {
  try {
    return has_file(app, source) && transfer(target, *source.get_file());
  } catch (...) {
    return false;
  }
}

bool system::transfer(quelm::application*, file& target, file& source) { return transfer(target, source); }

// The overloads taking streams test for a file first, because they dereference get_file(), which
// is null for a stream that was never opened.
bool system::transfer(quelm::application* app, ostream& target, istream& source) {
  return has_file(app, target) && transfer(app, *target.get_file(), source);
}

bool system::transfer(quelm::application* app, ostream& target, file& source) {
  return has_file(app, target) && transfer(*target.get_file(), source);
}

bool system::transfer(quelm::application* app, ostream& target, const path& source) {
  return has_file(app, target) && transfer(app, *target.get_file(), source);
}

bool system::transfer(quelm::application* app, const path& target, istream& source) {
  try {
    return has_file(app, source) && transfer(app, target, *source.get_file());
  } catch (...) {
    return false;
  }
}

// Must be overridden to give a digest. digest_of_path calls it when no algorithm is named, so the
// digest by path throws here too once the file has opened.
string system::file_digest(file&) { throw interface_only_exception(get_app(), "this is an interface"); }

string system::file_digest(const path& p, quelm::application* app) { return digest_of_path(p, nullptr, app); }

string system::digest_of_path(const path& p, const char* algorithm, quelm::application* app) {
  smart_pointer<file> source;
  try {
    source = get_file(p, open_read | open_binary, app);
  } catch (const ::file::exception&) {
    return string();
  }
  // A file that cannot be opened gives the empty text, whether the opener threw or returned null.
  if (source.is_null()) return string();
  return algorithm != nullptr ? hex_digest_of(*source, algorithm) : file_digest(*source);
}

namespace {

// The system's folder service, or one of the caller's own while there is none.
template <class Use>
auto with_folder_service(quelm::application* app, Use use) {
  // The service made here lives only while use runs, so use must not return a pointer or reference
  // into it. Both branches return the type use gives, which keeps the deduced return type single.
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner != nullptr && owner->m_pdir_system.is_set()) return use(*owner->m_pdir_system);
  ::file::dir::system own(app);
  return use(own);
}

}  // namespace

// Tries "-copy-1" to "-copy-100" after the full source name: the folder "/d/notes" becomes
// "/d/notes-copy-1". Files get their extensions once more at the end, so the copy is still known
// by its type. Empty when every number is taken or the copy fails.
path system::copy_numbered(const path& source, quelm::application* app) {
  const bool folder = with_folder_service(app, [&](::file::dir::system& dirs) { return dirs.is(source, app); });
  const string extensions = source.all_extensions();
  for (int n = 1; n <= 100; ++n) {
    string text = source.str() + "-copy-" + str::from(n);
    if (!folder && extensions.has_char()) text += string("-") + extensions;
    const path candidate(text);
    // The copy is told to fail on an existing target, so a name taken between this test and the
    // copy is not overwritten. A failed copy ends the search instead of trying the next number.
    if (!exists(candidate, app) && !::dir::is_folder(candidate)) {
      // A name is answered only for a copy that was made.
      return copy(candidate, source, true, 2, app).failed() ? path() : candidate;
    }
  }
  return path();
}

// Copies a folder or an opened archive entry by entry, calling copy for each file. Those calls get
// mode 2 when this one has it and otherwise 0, so with mode 1 only the outer archive is opened and
// a ".zip" file inside is copied as one file.
result_pointer system::copy_folder(const path& destination, const path& source, bool fail_if_exists, int extract_mode,
                                   quelm::application* app) {
  // A folder copied into itself would copy its own copy.
  if (destination == source || destination.is_inside(source)) {
    return failure(app, ERROR_ACCESS_DENIED, destination);
  }
  const bool archive = source.str().ends_with_ci(".zip");
  return with_folder_service(app, [&](::file::dir::system& dirs) {
    listing entries(&dirs);
    entries.set_request(source, true);
    dirs.rls(app, entries);
    // Checked before the destination is made, so a source that cannot be listed leaves no empty
    // folder behind.
    if (!entries.handled() || entries.m_status == 2) return failure(app, ERROR_PATH_NOT_FOUND, source);
    string root = source.str();
    // Entries of an archive are named after a colon: "/a/b.zip:docs/x.txt" less the root
    // "/a/b.zip:" leaves "docs/x.txt".
    if (archive && !root.ends_with(":")) root += ":";
    result_pointer first_failure;
    if (!dirs.mk(destination, app)) return failure(app, ERROR_ACCESS_DENIED, destination);
    for (int i = 0; i < entries.get_size(); ++i) {
      const path& entry = entries[i];
      string relative = entry.relative().str();
      // When the entry brings no relative name of its own, it is cut from the full path: first by
      // the root, then by the plain source. An entry under neither is skipped, since its place in
      // the copy is unknown.
      if (relative.is_empty() || relative == entry.str()) {
        relative = entry.str();
        if (!relative.remove_prefix_ci(root.c_str()) && !relative.remove_prefix_ci(source.c_str())) continue;
      }
      // Cutting "/src" from "/src/x" leaves "/x"; the separator has to go for the name to be
      // joined below the destination.
      relative.trim_left("/\\");
      const path target = destination / relative;
      // An entry's name never places it outside the destination.
      if (relative.is_empty() || !target.is_inside(destination) || target == destination) continue;
      // A flag of 1 is a known folder and -1 means not known, and only then is the folder service
      // asked, which saves a lookup for the other entries.
      const bool entry_is_folder = entry.folder_flag() == 1 || (entry.folder_flag() == -1 && dirs.is(entry, app));
      if (entry_is_folder) {
        // Extracting an archive makes the folders its files need, no more.
        if ((extract_mode == 0 || extract_mode == 1) && archive) continue;
        // Only the first failure is kept for the answer; the loop goes on to the remaining
        // entries.
        if (!dirs.mk(target, app) && first_failure.is_null()) first_failure = failure(app, ERROR_ACCESS_DENIED, target);
        continue;
      }
      const path folder = target.folder();
      // The file's folder may not exist yet, as archive folders are skipped above in modes 0 and
      // 1. A failure here is not noted, because the copy into the missing folder then fails and
      // is.
      if (!dirs.is(folder, app)) dirs.mk(folder, app);
      // One entry that fails does not stop the others; the copy as a whole then failed.
      result_pointer copied = copy(target, entry, fail_if_exists, extract_mode == 2 ? 2 : 0, app);
      if (copied.failed() && first_failure.is_null()) first_failure = copied;
    }
    // Null when every entry that was tried succeeded.
    return first_failure;
  });
}

result_pointer system::copy(const path& destination, const path& source, bool fail_if_exists, int extract_mode,
                            quelm::application* app) {
  // Folders, and archives opened as folders unless the mode copies an archive as one file.
  const bool folder = with_folder_service(app, [&](::file::dir::system& dirs) { return dirs.is(source, app); });
  // With mode 0 a ".zip" is copied as one file even if the folder service calls it a folder; modes
  // 1 and 2 open it. Ordinary folders are copied as folders in any mode.
  if (folder && (extract_mode == 1 || extract_mode == 2 || !source.str().ends_with_ci(".zip"))) {
    return copy_folder(destination, source, fail_if_exists, extract_mode, app);
  }
  // Compares the files behind the two names, not the texts, so a second name for the same file is
  // caught as well.
  if (platform::same_file(destination.c_str(), source.c_str())) {
    return failure_result(app, exception::accessDenied, ERROR_ACCESS_DENIED, destination.c_str());
  }
  if (fail_if_exists && exists(destination, app)) return failure(app, ERROR_FILE_EXISTS, destination);
  // The source is opened first: a missing source never costs the destination its contents.
  result_pointer opened;
  smart_pointer<file> in = get_file(source, open_read | open_binary | open_share_read, app, &opened);
  // Prefers the opener's own reason and falls back to "not found" when it gave none.
  if (in.is_null()) return opened.is_set() ? opened : failure(app, ERROR_FILE_NOT_FOUND, source);
  if (is_web_destination(destination)) return copy_to_web(destination, source, *in, app);
  // commit writes beside the destination first, so a copy that breaks off leaves the old file in
  // place.
  if (!commit(destination, nullptr, 0, in.get())) return failure(app, ERROR_WRITE_FAULT, destination);
  return result_pointer();
}

bool system::is_web_destination(const path& destination) {
  const string& text = destination.str();
  return !is_zip_path(text) && text.find("://") > 0;
}

result_pointer system::copy_to_web(const path& destination, const path& source, file& in, quelm::application* app) {
  // Into a web folder, the copy takes the source's name.
  const bool folder = with_folder_service(app, [&](::file::dir::system& dirs) { return dirs.is(destination, app); });
  const path output = folder ? destination / source.name() : destination;
  // Notes the stage that failed in the debug output, as the result itself carries only a general
  // cause. Overlong names are cut at the size of the line.
  const auto failed = [&](const char* what) {
    char line[2048];
    std::snprintf(line, sizeof line, "Failed to copy file \"%s\" to \"%s\" error=%s", source.c_str(),
                  destination.c_str(), what);
    OutputDebugStringA(line);
    return failure_result(app, exception::generic, ERROR_WRITE_FAULT, output.c_str());
  };
  // A web address opens as its download: what would be written into it reaches no server.
  if (is_web_address(output.str())) {
    return failed("could not open output file");
  }
  // The application's file service opens the providers' paths ("uifs://", "fs://", "ftp://"):
  // their files send what was written when they are flushed and closed.
  constexpr open_flags flags = open_create_folders | open_binary | open_create | open_share_read | open_write;
  result_pointer opened;
  smart_pointer<file> out;
  try {
    // Without the application's service get_file is asked instead, which answers "not supported"
    // for providers' paths, so the copy then fails here.
    out = app != nullptr && app->file.is_set() ? app->file->get_file(var(output.str()), flags, &opened)
                                               : get_file(output, flags, app, &opened);
  } catch (...) {
    out.release();
  }
  // A reason given by the opener is passed on; after an exception, or a null file without a
  // reason, a general failure is made.
  if (out.is_null()) return opened.failed() ? opened : failed("could not open output file");
  if (!transfer(*out, in)) return failed("could not write output file");
  // A file that could not send what it holds says so when it is flushed or closed.
  try {
    // Both calls belong to the copy: reporting success before them could hide data that was never
    // sent.
    out->flush();
    out->close();
  } catch (...) {
    return failed("could not close output file");
  }
  return result_pointer();
}

result_pointer system::move(const path& destination, const path& source, quelm::application* app) {
  // A file already named so is never replaced: the move fails and both stay as they were.
  if (MoveFileExA(source.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH)) return result_pointer();
  // Read at once, because any later system call may overwrite it.
  DWORD code = GetLastError();
  // A rename cannot cross devices, so a file is copied and then deleted. Folders do not get this
  // treatment and fail with the system's code.
  if (code == ERROR_NOT_SAME_DEVICE && !::dir::is_folder(source)) {
    // The copy is told to fail on an existing target, which keeps the rule that a move never
    // replaces.
    result_pointer copied = copy(destination, source, true, 2, app);
    if (copied.failed()) return copied;
    if (DeleteFileA(source.c_str())) return result_pointer();
    // The copy has succeeded but the source could not be deleted: both files now exist, and the
    // failure reports the error of the delete.
    code = GetLastError();
  }
  char line[1024];
  std::snprintf(line, sizeof line, "last error on rename file '%s' to '%s' : '%u' (%u)", source.c_str(),
                destination.c_str(), code, code);
  OutputDebugStringA(line);
  return failure(app, static_cast<int>(code), source);
}

result_pointer system::delete_file(const path& p, quelm::application* app) {
  // A file that is already gone counts as deleted, so the call can be repeated.
  if (!exists(p, app)) return result_pointer();
  if (DeleteFileA(p.c_str())) return result_pointer();
  // Kept before the message is built and sent, since those calls may change the last error.
  const DWORD code = GetLastError();
  char line[1024];
  std::snprintf(line, sizeof line, "Failed to delete file \"%s\" error=%u", p.c_str(), code);
  OutputDebugStringA(line);
  return failure(app, static_cast<int>(code), p);
}

path system::copy_into(const path& target, const path& source, quelm::application* app) {
  const path answer = target / source.name();
  // Copying into the source's own folder makes a numbered copy, never a copy onto itself.
  if (platform::same_file(answer.c_str(), source.c_str()) || answer == source) return copy_numbered(source, app);
  // A file of the same name in the target folder is replaced, as fail_if_exists is false.
  copy(answer, source, false, 2, app);
  return answer;
}

result_pointer system::rename_in_folder(const path& destination, const path& source, quelm::application* app) {
  // Renames within one folder only; for any other destination use move, which also handles a
  // change of device.
  if (destination.folder() != source.folder()) return failure(app, ERROR_NOT_SAME_DEVICE, destination);
  return move(destination, source, app);
}

void system::trash(const array<path>& paths, quelm::application* app) {
  // A path that cannot be trashed does not stop the rest, and its failure is not reported.
  for (int i = 0; i < paths.get_size(); ++i) trash(paths.element_at(i), app);
}

// Moves a file or folder into the user's trash: first a record in "info" that says where it came
// from and when, then the item itself in "files" under the same name.
bool system::trash(const path& p, quelm::application*) {
  std::string root;
  if (p.is_empty() || !platform::known_folder(CSIDL_BITBUCKET, root)) return false;
  const path files = path(string(root.c_str())) / "files";
  const path info = path(string(root.c_str())) / "info";
  if (!::dir::create_folders(files) || !::dir::create_folders(info)) return false;
  // The record must say where the file came from: relative paths are refused.
  if (p.is_relative()) return false;
  const path& absolute = p;
  const string name = absolute.name();
  const string stamp = datetime::time::now().format_fields("%Y-%m-%dT%H:%M:%S");
  for (int n = 1; n < 10000; ++n) {
    // A name already in the trash gets a number from 2 on: the second "a.txt" is stored as
    // "a.txt.2".
    const string entry = n == 1 ? name : name + "." + str::from(n);
    const path record = info / (entry + ".trashinfo");
    // The record claims the name first (made exclusively), as the trash's rules ask.
    HANDLE out = CreateFileA(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      // Only a taken name leads on to the next number; any other error would come back for each of
      // them.
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    const string text =
        string("[Trash Info]\nPath=") + percent_encode(absolute.str(), percent_path) + "\nDeletionDate=" + stamp + "\n";
    const bool written = write_all(out, text.c_str(), text.get_length());
    CloseHandle(out);
    // Without the replace flag the move fails if "files" already has this name, so nothing in the
    // trash is overwritten. The record is then deleted, so that none stays behind without its
    // item.
    if (written && MoveFileExA(absolute.c_str(), (files / entry).c_str(), 0)) return true;
    DeleteFileA(record.c_str());
    return false;
  }
  return false;
}

result_pointer system::replace_in_names(const path& folder, const string& find, const string& replace,
                                        quelm::application* app) {
  array<path> names;
  list_folder_names(names, folder);
  string failures;
  for (int i = 0; i < names.get_size(); ++i) {
    const string name = names.element_at(i).str();
    std::string changed(name.c_str());
    // An empty search text would match at every position and the loop below would not end.
    if (find.is_empty()) continue;
    // The search goes on behind the inserted text, so a replacement that contains the search text
    // is not replaced again: "a" to "aa" turns "banana" into "baanaanaa" and stops.
    for (std::size_t at = changed.find(find.c_str()); at != std::string::npos;
         at = changed.find(find.c_str(), at + static_cast<std::size_t>(replace.get_length()))) {
      changed.replace(at, static_cast<std::size_t>(find.get_length()), replace.c_str());
    }
    // Unchanged names are skipped; moving a file onto itself has no purpose.
    if (changed == name.c_str()) continue;
    const path from = folder / name;
    const path to = folder / string(changed.c_str());
    // A name that is taken already is reported, never overwritten.
    if (!MoveFileExA(from.c_str(), to.c_str(), 0)) failures += string("failed to move ") + from.str() + " to " + to.str();
  }
  if (failures.is_empty()) return result_pointer();
  // The messages of all failed renames go out as one text in the place of the path; files renamed
  // before or after a failure keep their new names.
  return failure_result(app, 0, -1, failures.c_str());
}

path system::module_path() { return m_module_path; }
path system::framework_module_path() { return m_framework_module_path; }

// Must run before module_path and framework_module_path are asked, as they only return what is
// stored here. Both get the same path; false means that it could not be found out.
bool system::update_module_paths() {
  m_module_path = ::dir::module_file_path(nullptr);
  m_framework_module_path = m_module_path;
  return m_module_path.has_char();
}

bool system::last_write_time(uint64&, const path&) {
  throw interface_only_exception(get_app(), "this is an interface");
}

// Adds to the lines the caller already has. A file that cannot be opened adds none and is not
// reported.
void system::read_lines(string_array<string>& lines, const path& p, quelm::application* app) {
  smart_pointer<file> in;
  try {
    if (app != nullptr && app->file.is_set()) {
      in = app->file->get_file(var(p.str()), open_text | open_read);
    } else {
      in = get_file(p, open_text | open_read, app);
    }
  } catch (...) {
    return;
  }
  if (in.is_null()) return;
  // A file opened as text ends its lines at "\n" and "\r\n" alike: the '\r' belongs to the line end.
  string line;
  while (in->read_line(line)) {
    if (line.get_length() > 0 && line[line.get_length() - 1] == '\r') line.truncate(line.get_length() - 1);
    lines.add(line);
  }
}

smart_pointer<file> system::create_file(const path& p, quelm::application* app) {
  const path folder = p.folder();
  // The result is not tested here, since a missing folder shows when the file fails to open below.
  if (folder.has_char()) ::dir::create_folders(folder);
  smart_pointer<file> made = get_file(p, open_create | open_write | open_binary, app);
  // Turns a null file into an exception, so callers can use the returned file without a test.
  if (made.is_null()) throw_file_exception(app, 0, -1, p.c_str());
  return made;
}

// time_square_path has already made the file empty to claim its name, and create_file opens it
// again for writing. If the claim failed the path is empty, get_file refuses it and create_file
// throws.
smart_pointer<file> system::time_square_file(quelm::application* app, const string& prefix, const string& suffix) {
  return create_file(time_square_path(app, prefix, suffix), app);
}

// The highest two-digit number that follows the prefix, or -1 when there is none: with "log", the
// name "log07.txt" gives 7. What comes after the two digits is ignored, so files with different
// suffixes share one numbering.
int system::max_numbered_index(const string& prefix, listing& l) {
  int answer = -1;
  // Runs from the end because entries are removed on the way; going forward, a removal would shift
  // the next one past the index.
  for (int i = l.get_size() - 1; i >= 0; --i) {
    string rest = l.element_at(i).name();
    // With an empty prefix every name goes on to the digit test, whatever the removal answered.
    if (!rest.remove_prefix_ci(prefix) && prefix.has_char()) continue;
    if (rest.get_length() >= 2 && rest[0] >= '0' && rest[0] <= '9' && rest[1] >= '0' && rest[1] <= '9') {
      const int n = (rest[0] - '0') * 10 + (rest[1] - '0');
      if (n > answer) answer = n;
    } else {
      l.remove_at(i);
    }
  }
  return answer;
}

bool system::try_create(const string& p) {
  // CREATE_NEW tests and creates in one step, so of two processes trying the same name only one
  // succeeds. The empty file that stays behind holds the name for the caller.
  HANDLE made = CreateFileA(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  CloseHandle(made);
  return true;
}

// The file exists, empty, when its path is returned; removing it is up to the caller. The first
// free number is used, as in "job-0.txt", and an empty path means that none of the 1000 tries
// worked.
path system::unique_temp_path(const string& prefix, const string& extension, quelm::application*) {
  const path folder = ::dir::temp_folder();
  if (folder.is_empty()) return path();
  const string safe_prefix = path_name(prefix);
  for (int n = 0; n < 1000; ++n) {
    const path candidate = folder / (safe_prefix + "-" + str::from(n) + "." + extension);
    if (try_create(candidate.str())) return candidate;
  }
  return path();
}

path system::temp_file_path(const string& relative) {
  // Only names that stay below the temporary folder are accepted. Unlike unique_temp_path, this
  // creates nothing.
  if (!is_relative_below(relative.c_str())) return path();
  const path folder = ::dir::temp_folder();
  return folder.is_empty() ? path() : folder / relative;
}

path system::with_extension(const path& p, const string& extension) {
  path copy = p;
  replace_extension(copy, extension);
  return copy;
}

void system::replace_extension(path& p, const string& extension) {
  const strsize name_start = p.name_index();
  const strsize dot = p.str().rfind('.');
  // A dot counts only inside the last name: in "/a.d/file" the last dot is at 2 and the name
  // starts at 5, so the whole path is the stem and the folder's dot is left alone.
  const string stem = dot >= name_start ? p.str().left(dot) : p.str();
  // No extension means no dot either: "a.txt" becomes "a", never "a.".
  p = path(extension.has_char() ? stem + "." + extension : stem, p.kind());
}

void system::trim_trailing_separators(string& text) {
  while (text.has_char() && (text.ends_with("/") || text.ends_with("\\"))) text.truncate(text.get_length() - 1);
}

// Compares as text with trailing separators ignored, so "/a/" equals "/a". The arguments are
// copied, so the paths themselves do not change.
int system::compare(const path& a, const path& b) {
  string x = a.str();
  string y = b.str();
  trim_trailing_separators(x);
  trim_trailing_separators(y);
  return x.compare(y);
}

path system::time_square_path_9(quelm::application* app, const string& argument) {
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  // There is no default layout for this tree as there is in time_square_path, so a missing folder
  // service is an error.
  if (owner == nullptr || owner->m_pdir_system.is_null()) {
    throw interface_only_exception(app != nullptr ? app : get_app(), "this is an interface");
  }
  const path root = owner->m_pdir_system->time_square_root_9(argument, app);
  return next_time_square_path(app, root, 9, string(), string());
}

// Picks the next free numbered file, 25 levels deep counting the file itself, and creates it
// empty. An empty path means that it could not be created.
path system::time_square_path(quelm::application* app, const string& prefix, const string& suffix) {
  // The folder service's time-square tree; without one, the same tree under the default layout.
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  const path root = owner != nullptr && owner->m_pdir_system.is_set() ? owner->m_pdir_system->time_square()
                                                                      : ::dir::install_root() / "time";
  return next_time_square_path(app, root, 25, prefix, suffix);
}

// Walks down the highest-numbered folder of each level and numbers a file in the last one. With
// depth 3, prefix "log" and suffix ".txt", an empty tree gives "00/00/log00.txt", then "log01.txt"
// and so on. After "log99.txt" it starts again from the base with carry 2, and level 2 moves on to
// give "00/01/log00.txt".
path system::next_time_square_path(quelm::application* app, const path& base, int depth, const string& prefix,
                              const string& suffix) {
  if (depth < 1) return base;
  std::lock_guard<std::mutex> hold(time_square_lock);
  // The level that must move on to a new folder in this pass; -1 while none is full. It only gets
  // smaller, and 0 means that the first level is full as well.
  int carry = -1;
  // Every pass either answers or carries one level up, so a full tree ends after depth passes.
  for (int pass = 0; pass <= depth; ++pass) {
    path p = base;
    bool restart = false;
    for (int i = 1; i <= depth && !restart; ++i) {
      // Each level is created before it is listed, which also makes the folder that was chosen in
      // the step before.
      if (!::dir::create_folders(p)) throw_file_exception(app, exception::badPath, ERROR_PATH_NOT_FOUND, p.c_str());
      listing l;
      list_folder_names(l, p);
      if (i < depth) {
        // The highest number counts, not the first gap, so numbers of deleted folders below it are
        // not used again.
        const int n = max_numbered_index(string(), l);
        if (n == -1) {
          p = p / "00";
        } else if (i == carry) {
          // The level below is full: a new folder beside the highest, or carry further up.
          if (n == 99) {
            // This level ends at "99" too, so the level above has to move on; the walk restarts
            // from the base because the path above changes.
            carry = i - 1;
            restart = true;
          } else {
            p = p / two_digits(n + 1);
          }
        } else {
          p = p / two_digits(n);
        }
      } else {
        const int n = max_numbered_index(prefix, l);
        if (n == 99) {
          // The file numbers of this folder are used up. With depth 3 this sets carry to 2, the
          // level of the folder that holds the files.
          carry = depth - 1;
          restart = true;
          continue;
        }
        p = p / (prefix + (n == -1 ? string("00") : two_digits(n + 1)) + suffix);
        // If another process takes the name first, or the file cannot be made, the answer is an
        // empty path; no further number is tried here.
        return try_create(p.str()) ? p : path();
      }
    }
    // There is no level above the first to carry into, so the whole tree is full.
    if (carry == 0) throw_file_exception(app, exception::directoryFull, ERROR_DISK_FULL, base.c_str());
  }
  throw_file_exception(app, exception::directoryFull, ERROR_DISK_FULL, base.c_str());
}

}  // namespace file
