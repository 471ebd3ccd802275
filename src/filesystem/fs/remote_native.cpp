// The remote file system, its files and the XML folder listing of the web file systems.
#include "filesystem/fs/remote_native.h"

#include <cctype>
#include <cstring>

#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "filesystem/path.h"
#include "filesystem/md5.h"
#include "net/http/http_application.h"
#include "net/http/url.h"
#include "object_model/exception/file_exception.h"
#include "object_model/memory/memory.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "quelm/http_face.h"
#include "streams/file_failure.h"
#include "values/datetime.h"
#include "values/property_set.h"
#include "xml/document.h"
#include "xml/node.h"

namespace fs {

namespace {

// A name from the server names one entry of the folder, nothing above it or deeper; '?' and '#'
// would turn the rest of the path into a query or a fragment.
bool is_entry_name(const string& name) { return ::file::is_plain_name(name, "?#"); }

// Builds the number digit by digit, so "120" goes through 1, 12 and 120. Empty text, a sign, a
// space or a decimal point gives -1, the mark for an unknown size.
int64 decimal_size(const string& text) {
  // Eighteen digits reach at most 999999999999999999, which fits in an int64, so the
  // multiplication below cannot overflow; a nineteenth digit could.
  if (text.is_empty() || text.get_length() > 18) return -1;
  int64 value = 0;
  for (strsize i = 0; i < text.get_length(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

string attribute_text(xml::node& n, const char* name) {
  string out;
  n.get_attribute(name, out);
  return out;
}

// The root <folder> of a listing text, null when the text is none. A text the XML reader refuses
// by throwing (parts of a document type, for one) is no listing either: a provider never throws
// for what a server sends.
xml::node* listing_root(xml::document& document, const string& text) {
  if (text.is_empty()) return nullptr;
  try {
    if (!document.load(text)) return nullptr;
  } catch (...) {
    return nullptr;
  }
  xml::node* root = document.get_root();
  // The node belongs to the caller's document, which has to live as long as the node is used.
  return root != nullptr && root->name() == "folder" ? root : nullptr;
}

// Tries the application's own file service first, then the file system of its system (the
// process's system when there is no application), and last a file system made for this one call.
smart_pointer<::file::file> open_through_file_service(quelm::application* app, const string& url,
                                                      ::file::open_flags flags) {
  if (app != nullptr && app->file.is_set()) return app->file->get_file(var(url), flags);
  quelm::system* owner = app != nullptr ? app->get_system() : quelm::system::get_process_system();
  if (owner != nullptr && owner->m_pfile_system.is_set()) return owner->m_pfile_system->get_file(url, flags, app);
  ::file::system files(app);
  return files.get_file(url, flags, app);
}

}  // namespace

// ---- the listing ------------------------------------------------------------------------------

bool read_folder_listing(const string& text, const ::file::path& folder, ::file::listing& l,
                         quelm::application* app) {
  xml::document document(app);
  xml::node* root = listing_root(document, text);
  if (root == nullptr) return false;
  const auto entries = [&](const char* kind, int flag) {
    xml::node* container = root->find_child(kind);
    // A missing container means no entries of that kind, not a bad listing: a root with neither
    // container is an empty folder and still returns true.
    if (container == nullptr) return;
    for (int i = 0; i < container->get_children_count(); ++i) {
      xml::node* entry = container->child_at(i);
      if (entry == nullptr || entry->kind() != xml::node_kind::element || entry->name() != kind) continue;
      const string name = attribute_text(*entry, "name");
      if (!is_entry_name(name)) continue;
      // The request's filters apply here: entries of a kind that was not asked for are dropped,
      // and the patterns hold for folder names as well as file names.
      if (!(flag == 1 ? l.m_folders : l.m_files) || !::file::matches_any_ci(l.m_patterns, name.c_str())) continue;
      ::file::path item = folder / name;
      item.set_folder_flag(flag);
      // A file whose size attribute is missing or not plain digits is still listed, with size -1.
      item.set_size(flag == 1 ? 0 : decimal_size(attribute_text(*entry, "size")));
      l.add(item);
    }
  };
  entries("folder", 1);
  entries("file", 0);
  return true;
}

bool folder_listing_has_folder(const string& text, quelm::application* app) {
  xml::document document(app);
  xml::node* root = listing_root(document, text);
  if (root == nullptr) return false;
  xml::node* container = root->find_child("folder");
  // The first folder under the root is the container, so a sub-folder exists when that container
  // holds a folder itself. Names and filters are not looked at.
  return container != nullptr && container->find_child("folder") != nullptr;
}

// ---- the file ---------------------------------------------------------------------------------

remote_native_file::remote_native_file(quelm::application* app, const var& options, const string& host)
    : ::object(app),
      ::file::file(app),
      sockets::http_batch_buffer(app),
      m_read_file(app),
      m_write_file(app),
      m_options(options),
      m_host(host) {}

// Virtual calls made from here reach this class's addresses, no longer those of a derived class. A
// derived class with its own addresses therefore sends in its own destructor; that clears
// m_unsaved, and this call then does nothing.
remote_native_file::~remote_native_file() { send_unsent(); }

// Last attempt for destructors: save throws when the upload fails, and an exception must not leave
// a destructor, so the failure is swallowed here. Callers who need to know call flush or close
// first.
void remote_native_file::send_unsent() noexcept {
  if (!m_opened || !writing() || !m_unsaved) return;
  try {
    save();
  } catch (...) {
  }
  // Cleared after a failure too, so the next destructor in the chain does not send again.
  m_unsaved = false;
}

::file::file& remote_native_file::current() {
  // Reads, seeks, position and length all go through this choice, so a file open for both reads
  // back its own writes at one shared position.
  if (writing()) return m_write_file;
  return m_read_file;
}

smart_pointer<::file::file> remote_native_file::open_for(const ::file::path& p, ::file::open_flags flags,
                                                     result_pointer* result) {
  result_pointer opened = open(p.str(), flags);
  // Only a failure is written to result; on success it keeps what the caller put there, which is
  // why get_file resets it beforehand.
  if (opened.failed()) {
    if (result != nullptr) *result = opened;
    return smart_pointer<::file::file>();
  }
  return smart_pointer<::file::file>(this);
}

result_pointer remote_native_file::open(const string& path, ::file::open_flags flags) {
  file_path = path;
  open_flags = flags;
  m_read_file.truncate();
  m_write_file.truncate();
  m_loaded = false;
  m_opened = true;
  // A file opened for writing counts as unsent from the start, so opening and closing it without a
  // write still sends an empty file.
  m_unsaved = writing();
  // Without the read flag nothing is fetched: a write-only file starts empty, and saving it
  // replaces the content as a whole.
  if ((flags & ::file::open_read) == 0) return result_pointer();
  load();
  if (!m_loaded) {
    // With the create flag, content that could not be fetched counts as a new, empty file, and
    // m_unsaved keeps the value set above.
    if ((flags & ::file::open_create) == 0) {
      // Marks the file as not open, so a later close or the destructor sends nothing for it.
      m_opened = false;
      m_unsaved = false;
      return ::file::failure_result(get_app(), ::file::exception::fileNotFound, ERROR_FILE_NOT_FOUND, path.c_str());
    }
    return result_pointer();
  }
  if (writing()) {
    // Read and write: what was read is what the write file starts with.
    if (m_read_file.get_size() > 0) m_write_file.write(m_read_file.get_data(), m_read_file.get_size());
    // Without this the first write would append after the copied content instead of starting at
    // its beginning.
    m_write_file.seek_to_begin();
    // The write file now equals what was fetched, so nothing needs sending until write or
    // set_length changes it.
    m_unsaved = false;
  }
  return result_pointer();
}

void remote_native_file::load() {
  m_read_file.truncate();
  // Stays false until the whole content is read, so a download that cannot be opened, or one that
  // throws midway, does not pass as loaded.
  m_loaded = false;
  // The recorded 0x20000 bit goes on to the download's open as it came.
  const ::file::open_flags flags = ::file::open_binary | ::file::open_read | (open_flags & 0x20000u);
  smart_pointer<::file::file> source = open_through_file_service(get_app(), read_url(file_path), flags);
  if (source.is_null()) return;
  char buffer[65536];
  for (;;) {
    // A read may return less than the buffer holds; only 0 ends the loop. With full reads, 150000
    // bytes arrive as 65536, 65536 and 18928, then 0.
    const memsize got = source->read(buffer, sizeof buffer);
    if (got == 0) break;
    m_read_file.write(buffer, got);
  }
  // The copy loop leaves the position at the end, where the caller's first read would find
  // nothing.
  m_read_file.seek_to_begin();
  m_loaded = true;
}

::memory* remote_native_file::option_memory(const char* name) {
  // The options may be something other than a property set, such as the path text get_file passes;
  // then no option is present.
  if (m_options.get_type() != var::type_propset) return nullptr;
  property* p = m_options.propset().find(name);
  if (p == nullptr) return nullptr;
  var& value = p->get_value().referenced();
  // The bytes may come as a memory object, as a memory file or as the var's own memory. The
  // pointer returned refers to the option's storage, not to a copy.
  if (auto* held = dynamic_cast<::memory*>(value.get_object())) return held;
  if (auto* f = dynamic_cast<memory_file*>(value.get_object())) return f->get_memory();
  if (value.get_type() == var::type_memory) return &value.memory();
  return nullptr;
}

::file::file* remote_native_file::option_file(const char* name) {
  if (m_options.get_type() != var::type_propset) return nullptr;
  const property* p = m_options.propset().find(name);
  return p != nullptr ? dynamic_cast<memory_file*>(p->get_value().referenced().get_object()) : nullptr;
}

string remote_native_file::option_text(const char* name) {
  if (m_options.get_type() != var::type_propset) return string();
  const property* p = m_options.propset().find(name);
  return p != nullptr ? p->get_string() : string();
}

bool remote_native_file::put(const string& url, ::file::file& body, string* response) {
  ::http::application* face = quelm::http_face(get_app());
  if (face == nullptr) return false;
  property_set options;
  // The one property set works both ways: this entry goes in with the request, and the server's
  // answer is read back from it below.
  options["get_response"] = "";
  // The body is sent from its start, wherever its position was; save puts the write file's
  // position back afterwards.
  body.seek_to_begin();
  const bool ok = face->put(url, &body, options);
  if (response != nullptr) {
    const property* p = options.find("get_response");
    *response = p != nullptr ? p->get_string() : string();
  }
  return ok;
}

// Takes one of two ways. With an "xmledit" option it sends the edit and checks the server's digest
// against the "xml" document, sending that document whole when they differ. Otherwise it uploads
// the write file. Either way a failure ends in an exception.
void remote_native_file::save() {
  bool sent = false;
  ::file::file* edit = option_file("xmledit");
  if (edit != nullptr) {
    const string target = option_text("url");
    string response;
    sent = put(edit_url(target), *edit, &response);
    if (sent) {
      const strsize question = response.find('?');
      property_set reply;
      // An answer such as "done?md5=ab12" is read from behind the question mark as md5=ab12; one
      // without a question mark is read whole as a query.
      reply.parse_url_query((question >= 0 ? response.mid(question + 1) : response).c_str());
      ::file::md5 digest;
      ::memory* document = option_memory("xml");
      if (document != nullptr && document->get_size() > 0) digest.update(document->get_data(), document->get_size());
      const property* server = reply.find("md5");
      // The same digest: the server holds what the document holds, and the edit was enough.
      if (server == nullptr || std::string(server->get_string().c_str()) != digest.hex_digest()) {
        if (document == nullptr) {
          // The edit was accepted but did not lead to the expected content, and there is no
          // document to send in its place.
          sent = false;
        } else {
          memory_file whole(get_app(), document->get_data(), document->get_size());
          sent = put(write_url(target), whole, nullptr);
        }
      }
    }
  } else {
    // put moves the position to the start; remembering it lets a caller go on writing after a
    // flush where it left off.
    const filesize position = m_write_file.get_position();
    sent = put(write_url(file_path), m_write_file, nullptr);
    m_write_file.seek(position, ::file::seek_begin);
  }
  if (!sent) {
    // What was written stays here, unsent: the caller learns that it did not arrive.
    ::file::throw_file_exception(get_app(), ::file::exception::generic, ERROR_WRITE_FAULT, file_path.c_str());
  }
  // Reached after a successful send only; after a failure the flag stays set and the next flush
  // tries again.
  m_unsaved = false;
}

memsize remote_native_file::read(void* data, memsize count) { return current().read(data, count); }

void remote_native_file::write(const void* data, memsize count) {
  if (!writing()) {
    ::file::throw_file_exception(get_app(), ::file::exception::accessDenied, ERROR_ACCESS_DENIED, file_path.c_str());
  }
  m_write_file.write(data, count);
  m_unsaved = true;
}

filesize remote_native_file::seek(filesize offset, ::file::e_seek origin) { return current().seek(offset, origin); }
filesize remote_native_file::get_position() { return current().get_position(); }
filesize remote_native_file::get_length() { return current().get_length(); }

void remote_native_file::set_length(filesize length) {
  // Ignored for a file open for reading only, whereas write throws there.
  if (!writing()) return;
  m_write_file.set_length(length);
  m_unsaved = true;
}

void remote_native_file::flush() {
  // Sends at most once per change: a second flush without a write in between makes no request.
  if (m_opened && writing() && m_unsaved) save();
}

void remote_native_file::close() {
  if (!m_opened) return;
  // Closed even when the content could not be sent; the failure is still the caller's to see.
  struct closing {
    remote_native_file& file;
    ~closing() { file.m_opened = false; }
  } mark{*this};
  // flush does its work only while m_opened is true, so the flag has to fall after it, when mark
  // leaves scope.
  flush();
}

string remote_native_file::read_url(const string& path) {
  // Path and server are encoded one by one, so that a character such as '&' in a file name does
  // not start a new query parameter.
  return quelm::web_address(m_host, "/fs/get?path=" + url::encode(url::get_script(path.c_str()).c_str()) +
                                        "&server=" + url::encode(url::get_host(path.c_str()).c_str()));
}

string remote_native_file::write_url(const string& path) {
  return quelm::web_address(m_host, "/fs/set?path=" + url::encode(url::get_script(path.c_str()).c_str()) +
                                        "&server=" + url::encode(url::get_host(path.c_str()).c_str()));
}

string remote_native_file::edit_url(const string& path) {
  return quelm::web_address(m_host, "/fs/xmledit?path=" + url::encode(url::get_script(path.c_str()).c_str()) +
                                        "&server=" + url::encode(url::get_host(path.c_str()).c_str()));
}

// ---- the provider -----------------------------------------------------------------------------

remote_native::remote_native(quelm::application* app) : object(app), data(app) {}
remote_native::~remote_native() = default;

void remote_native::ensure_initialized() {
  if (!m_initialized) m_initialized = true;
}

uint32 remote_native::now_ms() { return static_cast<uint32>(get_millis()); }

string remote_native::list_url(const ::file::path& folder) {
  return quelm::web_address(m_host, "/fs/ls?path=" + url::encode(url::get_script(folder.c_str()).c_str()) +
                                        "&server=" + url::encode(url::get_host(folder.c_str()).c_str()));
}

bool remote_native::get_text(const string& address, string& text) {
  // Emptied first, so a call that fails for want of an HTTP service does not leave the caller's
  // old text in place.
  text = string();
  ::http::application* face = quelm::http_face(get_app());
  if (face == nullptr) return false;
  property_set options;
  return face->get(address, text, options);
}

bool remote_native::has_subdir(const ::file::path& p) {
  ensure_initialized();
  string text;
  // Asks the server each time, without the recorded kinds; a failed request answers false, just
  // like a folder without sub-folders.
  if (!get_text(quelm::web_address(m_host, "/fs/ls?path=" + url::encode(p.c_str())), text)) return false;
  return folder_listing_has_folder(text, get_app());
}

::file::listing& remote_native::ls(::file::listing& l) {
  try {
    ensure_initialized();
  } catch (const string& message) {
    // This one message goes on to the caller with a prefix; any other thrown text ends the listing
    // quietly, with l as it came.
    if (message == "You have not logged in! Exiting!") throw string("uifs:// You have not logged in!");
    return l;
  }
  string text;
  const bool answered = get_text(list_url(l.m_folder), text);
  // The listing may already hold entries; those before this index did not come from this answer
  // and are not recorded below.
  const int first = l.get_size();
  if (!answered || !read_folder_listing(text, l.m_folder, l, get_app())) {
    // Nothing is recorded for a failed listing, so the next question about the folder asks the
    // server again.
    l.m_status = 2;
    return l;
  }
  // Counted from after the answer, so a slow request does not use up the records' lifetime. The
  // lock, too, is taken only now and is not held during the request.
  const uint32 until = now_ms() + record_lifetime_ms;
  std::lock_guard<std::mutex> hold(m_lock);
  // The listed folder is one, and so is every folder it names; its files are files.
  folder_expiry[fs::folded_path_key(l.m_folder)] = until;
  file_expiry.erase(fs::folded_path_key(l.m_folder));
  for (int i = first; i < l.get_size(); ++i) {
    const std::string key = fs::folded_path_key(l[i]);
    if (l[i].folder_flag() == 1) {
      folder_expiry[key] = until;
      // A path stands in one of the two maps at a time. Without the erase, a name that changed
      // from file to folder could be answered from its old record.
      file_expiry.erase(key);
    } else {
      file_expiry[key] = until;
      folder_expiry.erase(key);
    }
  }
  return l;
}

// Gives 1 for a folder, 0 for a file and -1 when nothing is recorded or the record has run out. It
// takes m_lock itself, and that mutex is not recursive, so it must not be called while the lock is
// held.
int remote_native::known_kind(const ::file::path& p, uint32 now) {
  std::lock_guard<std::mutex> hold(m_lock);
  const std::string key = fs::folded_path_key(p);
  if (const auto f = folder_expiry.find(key); f != folder_expiry.end() && fs::ms_before(now, f->second)) return 1;
  if (const auto f = file_expiry.find(key); f != file_expiry.end() && fs::ms_before(now, f->second)) return 0;
  return -1;
}

int remote_native::is_dir(const ::file::path& p) {
  const string& text = p.str();
  if (text.is_empty() || text.compare_ci("fs://") == 0) return 1;
  const string script = url::get_script(text.c_str());
  if (script.is_empty() || script == "/") return 1;
  ensure_initialized();
  const int known = known_kind(p, now_ms());
  // A standing record answers at once, a file's 0 included; only -1 leads to a request.
  if (known >= 0) return known;
  // What the path is, its folder's listing tells.
  ::file::listing parent(this);
  parent.set_request(p.folder(), false);
  // The entries are not read here: listing the parent records the kind of every entry it adds, and
  // the second known_kind picks up the one for p.
  parent.list();
  // The time is taken again because the request may have lasted long.
  const int listed = known_kind(p, now_ms());
  // A name still unknown, because the listing failed or does not contain it, counts as no folder.
  return listed == 1 ? 1 : 0;
}

::file::listing& remote_native::list_roots(::file::listing& l) {
  ::file::path root("fs://");
  root.set_folder_flag(1);
  l.add(root);
  l.m_titles.add(string("Remote File System"));
  return l;
}

bool remote_native::file_move(const ::file::path&, const ::file::path&) { return false; }

smart_pointer<::file::file> remote_native::get_file(const ::file::path& p, ::file::open_flags flags,
                                                    result_pointer* result) {
  if (result != nullptr) *result = result_pointer();
  // The options are the path's text, not a property set, so the file finds no "xmledit" option and
  // save uploads the write file.
  smart_pointer<remote_native_file> made(adopt_new(new remote_native_file(get_app(), var(p.str()), m_host)));
  return made->open_for(p, flags, result);
}

// Answers without a request, so a folder may be reported as having sub-folders when it has none;
// has_subdir asks the server.
bool remote_native::fast_has_subdir(const ::file::path&) { return true; }
bool remote_native::is_local(const ::file::path&) { return false; }

}  // namespace fs
