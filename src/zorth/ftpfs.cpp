// The FTP provider.
#include "zorth/ftpfs.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "filesystem/dir_locations.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "filesystem/path.h"
#include "net/ftp/client_socket.h"
#include "net/ftp/ftp_url.h"
#include "net/sockets/socket_handler.h"
#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "platform/kernel/kernel.h"
#include "quelm/credentials.h"
#include "streams/file_failure.h"
#include "text/parse/msvc_runtime.h"
#include "text/str.h"
#include "values/datetime.h"
#include "zorth/application.h"

namespace {

// The root test in ls, the six characters cut off in is_dir and the keys made by client_key rest
// on this prefix, so they have to change together with it.
constexpr const char* ftp_scheme = "ftp://";
// The source the provider's reports name.
constexpr const char* ftp_source = "zorth\\ftpfs";
constexpr int32 get_client_line = 130;
constexpr int32 listing_line = 187;
// Files move as they are.
const ::ftp::representation binary_representation(::ftp::representation::type_image);

// The count is cut to 32 bits and wraps after about 49.7 days, so the deadlines computed from it
// are compared through ms_before and not with a plain less-than.
uint32 system_milliseconds() { return static_cast<uint32>(get_millis()); }

bool equals_ci(const char* a, const char* b) { return str::compare_ci(a, b) == 0; }

// The server's path of a URL, "/" when it names none.
string remote_path_of(const ::file::path& url) { return ::ftp::url_path(url.c_str()); }

// A listed name becomes a path below the listed folder: it must be one component that stays
// there (no separator, not "." or "..", nothing that would end a command line).
bool safe_entry_name(const string& name) { return ::file::is_plain_name(name, "\r\n"); }

void remove_local(const string& path) {
  // The error_code overload of remove does not throw, so a temporary that cannot be deleted stays
  // on the disk without turning a finished transfer into a failure.
  std::error_code ignored;
  std::filesystem::remove(path.c_str(), ignored);
}

}  // namespace

// The folder keys in the order of the run-time's _stricmp: 'A'-'Z' folded, bytes from 0x80 after ASCII.
bool ftpfs::ci_less::operator()(const std::string& a, const std::string& b) const {
  return msvc::stricmp(a.c_str(), b.c_str()) < 0;
}

// The handler has to exist before the first get_client, because each client is constructed on it.
// The clock is a replaceable function, and the cache's deadlines are both computed from it and
// compared with it.
ftpfs::ftpfs(quelm::application* app)
    : object(app), fs::data(app), clock(&system_milliseconds), m_handler(adopt_new(new ::sockets::socket_handler(app))) {
  servers.add("localhost");
}

ftpfs::~ftpfs() {
  // QUIT while the handler is still there to carry it and its answer.
  for (auto& [key, client] : clients) {
    // Each logout has its own try: one server that fails must not keep the others from their
    // logout, and an exception that left the destructor would end the process.
    try {
      if (client.is_set() && client->is_connected()) client->logout();
    } catch (...) {
    }
  }
  // The clients go before the logs attached to them and before the handler they were constructed
  // on.
  clients.clear();
  outputs.clear();
  m_cache.clear();
  m_handler.release();
}

string ftpfs::client_key(const ::file::path& url) {
  string key = string(ftp_scheme) + ::ftp::url_host(url.c_str());
  const int port = ::ftp::url_port(url.c_str());
  if (port != 21) {
    // Sixteen bytes hold the colon, the longest int with its sign (11 characters) and the closing
    // zero.
    char text[16];
    std::snprintf(text, sizeof text, ":%d", port);
    key += text;
  }
  return key + "/";
}

string ftpfs::store_key(const string& key) {
  string replaced = key;
  replaced.replace(":", "-");
  replaced.replace("/", "_");
  return replaced;
}

// get_client calls this once for each client it makes, so a later change of the setting does not
// reach clients already in the map. Only the text read from the file is trimmed. Text that is
// neither "explicit" nor "implicit" gives tls_none, and TLS then comes only through the second
// logon in get_client.
int32 ftpfs::client_tls_mode() {
  string setting = tls_setting;
  if (setting.is_empty()) {
    ::file::system files(get_app());
    setting = files.as_string(dir::zelq_roaming_system() / "config/system/ftp_tls.txt", get_app());
    setting.trim();
  }
  if (setting.compare_ci("explicit") == 0) return ::ftp::client_socket::tls_explicit;
  if (setting.compare_ci("implicit") == 0) return ::ftp::client_socket::tls_implicit;
  return ::ftp::client_socket::tls_none;
}

// Finds or makes the server's one client and logs it on when needed. The pointer returned is set
// even when the logon failed, so a caller must look at logged_on before it sends a command.
smart_pointer<::ftp::client_socket> ftpfs::get_client(const ::file::path& url) {
  const string key = client_key(url);
  const string stored = store_key(key);
  smart_pointer<::ftp::client_socket>& slot = clients[key.c_str()];
  if (slot.is_null()) {
    slot = adopt_new(new ::ftp::client_socket(*m_handler, "/"));
    // Whole files are written and read here: nothing is appended to or resumed.
    slot->set_resume(false);
    slot->tls_mode = client_tls_mode();
    smart_pointer<::ftp::output> log(adopt_new(new ::ftp::output(get_app())));
    outputs[key.c_str()] = log;
    slot->attach(log.get());
  }
  smart_pointer<::ftp::client_socket> client = slot;
  // A server that closed an idle connection is noticed here, not by the next command.
  m_handler->select(0, 0);
  // A client is reused only when it is logged on, connected and not marked for closing, which the
  // select above may just have changed. Otherwise the same object is logged on again and keeps its
  // log and its TLS mode.
  if (client->logged_on != 0 && client->is_connected() && !client->CloseAndDelete()) {
    client->logged_on = 1;
    return client;
  }
  client->logged_on = 0;
  auto* app = dynamic_cast<zorth::application*>(get_app());
  const string host = ::ftp::url_host(url.c_str());
  const int port = ::ftp::url_port(url.c_str());
  // The credentials the store holds (or the user gives), and after a refusal the user's once
  // more: a server that refuses every logon is asked at most twice, not in a loop.
  for (int round = 0; round < 2; ++round) {
    string user;
    string password;
    if (app != nullptr) app->get_cred(key, stored, user, password);
    // An empty user name means that no credentials were given: the logon goes out as "anonymous",
    // and because asked is false nothing is stored after it succeeds.
    const bool asked = user.has_char();
    ::ftp::logon_info info(host, static_cast<std::uint16_t>(port),
                           asked ? user : string("anonymous"), password, string());
    bool logged_on = client->logon(info);
    // A server that asked for TLS gets a second logon, over TLS.
    if (!logged_on && info.retry_with_tls) logged_on = client->logon(info);
    if (logged_on) {
      // Credentials go to the store only once the server has accepted them, so a mistyped password
      // does not replace a stored one.
      if (app != nullptr && asked) {
        app->set_cred(stored, user, password);
        app->set_cred_ok(stored, true);
      }
      quelm::wipe_text(password);
      client->logged_on = 1;
      return client;
    }
    quelm::wipe_text(password);
    if (!info.refused) {
      // Unreachable, no greeting, TLS that failed: other credentials would change nothing.
      client->report_error("Could not log on to " + key + ": the server cannot be reached or its TLS failed.",
                           ftp_source, get_client_line);
      return client;
    }
    // The refusal is put on record before the next round calls get_cred, so that call is made with
    // these credentials already marked as not good.
    if (app != nullptr) app->set_cred_ok(stored, false);
  }
  client->report_error("The server " + key + " refused the logon.", ftp_source, get_client_line);
  return client;
}

// An unknown folder gets a new empty entry whose deadlines are both zero. The reference stays
// valid while other folders are added, but not after this folder's entry is erased.
ftpfs::dir_listing& ftpfs::cache_entry(const ::file::path& folder) { return m_cache[folder.c_str()]; }

// op may run twice, so it must be able to start again from nothing: a download takes a new
// temporary on each run, and an upload sends the whole local file again.
ftpfs::client_outcome ftpfs::with_client(const ::file::path& p, smart_pointer<::ftp::client_socket>& client,
                                         const std::function<bool(::ftp::client_socket&)>& op) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 || client.is_null() || client->logged_on == 0) client = get_client(p);
    if (client.is_null() || client->logged_on == 0) return client_outcome::no_logon;
    if (op(*client)) return client_outcome::done;
    // Only a connection the server dropped is worth a fresh logon and a second try.
    const bool dropped = !client->is_connected() || client->CloseAndDelete();
    // After any failure the client counts as logged off, so its next user goes through a fresh
    // logon and not onto a connection left in an unknown state.
    client->logged_on = 0;
    if (!dropped) return client_outcome::failed;
  }
  return client_outcome::failed;
}

::file::listing& ftpfs::ls(::file::listing& l) {
  std::lock_guard hold(m_lock);
  const ::file::path folder = l.m_folder;
  // The root is answered from the server list alone, with no cache and no connection. The path of
  // an item carries the scheme, while its title is the bare server name.
  if (equals_ci(folder.c_str(), ftp_scheme)) {
    for (int i = 0; i < servers.get_count(); ++i) {
      ::file::path item(string(ftp_scheme) + servers[i]);
      item.set_folder_flag(1);
      l.add(item);
      l.m_titles.add(servers[i]);
    }
    return l;
  }
  dir_listing& entry = cache_entry(folder);
  // Until valid_until the listing is copied from the cache without a word to the server. The
  // target is emptied first, so what it held before does not mix with the answer.
  if (::fs::ms_before(clock(), entry.valid_until)) {
    l.remove_all();
    for (int i = 0; i < entry.get_size(); ++i) l.add(entry[i]);
    l.m_titles = entry.m_titles;
    l.m_status = entry.m_status;
    return l;
  }
  // The entry is emptied before the server is asked, and its deadlines move only after success. A
  // failed listing therefore leaves an empty, expired entry, and the next call asks the server
  // again.
  entry.remove_all();
  entry.m_titles.remove_all();
  entry.m_status = 0;
  l.remove_all();
  l.m_titles.remove_all();
  l.m_status = 0;
  smart_pointer_array<::ftp::file_status> files;
  smart_pointer<::ftp::client_socket> client;
  const client_outcome listed =
      with_client(folder, client, [&](::ftp::client_socket& c) { return c.list(remote_path_of(folder), files); });
  if (listed != client_outcome::done) {
    // A refused logon has been reported already.
    if (listed == client_outcome::failed)
      client->report_error("The listing of " + folder.str() + " failed.", ftp_source, listing_line);
    l.set_not_handled();
    return l;
  }
  // Folders first, then files, each in the server's order.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < files.get_size(); ++i) {
      const ::ftp::file_status& status = *files[i];
      // The letter d in the attributes marks a folder: "drwxr-xr-x" has one and "-rwxr-xr-x" has
      // none.
      const bool folder_entry = status.attributes.find_ci("d") >= 0;
      if (folder_entry != (pass == 0) || !safe_entry_name(status.name)) continue;
      ::file::path item = folder / status.name;
      item.set_folder_flag(folder_entry ? 1 : 0);
      if (!folder_entry) item.set_size(status.size);
      entry.add(item);
    }
  }
  // Both deadlines count from the end of the dialogue. With the clock at 100000, is_dir trusts the
  // entry until 104000 and ls answers from it until 130000.
  entry.refresh_after = clock() + 4000;
  for (int i = 0; i < entry.get_size(); ++i) l.add(entry[i]);
  entry.valid_until = clock() + 30000;
  return l;
}

// Gives 1 for a folder and 0 for a file or an unknown name. The server is not asked about the path
// itself: its name is looked up in the listing of its parent folder.
int ftpfs::is_dir(const ::file::path& p) {
  const char* text = p.c_str();
  if (*text == '\0' || equals_ci(text, "ftp://") || equals_ci(text, "ftp:/") || equals_ci(text, "ftp:")) return 1;
  string name = text;
  if (name.begins_ci(ftp_scheme)) name = name.mid(6);
  if (name.get_length() > 0 && name[name.get_length() - 1] == '/') name = name.left(name.get_length() - 1);
  if (servers.contains_ci(name.c_str())) return 1;
  std::lock_guard hold(m_lock);
  const ::file::path folder = p.folder();
  if (!::fs::ms_before(clock(), cache_entry(folder).refresh_after)) {
    ::file::listing l(this);
    l.set_request(folder, false);
    l.list();
  }
  const dir_listing& entry = cache_entry(folder);
  const string wanted = p.name();
  for (int i = 0; i < entry.get_size(); ++i) {
    // Names are compared without regard to case and the first match decides. Folders come first in
    // the entry, so a folder wins over a file whose name differs only in case.
    if (equals_ci(entry[i].name().c_str(), wanted.c_str())) return entry[i].folder_flag() == 1 ? 1 : 0;
  }
  return 0;
}

bool ftpfs::has_subdir(const ::file::path& p) {
  std::lock_guard hold(m_lock);
  if (::fs::ms_before(clock(), cache_entry(p).valid_until)) return cache_entry(p).get_size() > 0;
  ::file::listing l(this);
  l.set_request(p, false);
  l.list();
  const dir_listing& entry = cache_entry(p);
  // The deadline is tested again because the listing may have failed; a folder that could not be
  // listed answers false.
  return ::fs::ms_before(clock(), entry.valid_until) && entry.get_size() > 0;
}

// Answers from the cache alone and starts no dialogue. A folder whose listing is missing or
// expired counts as having subfolders until a listing shows otherwise.
bool ftpfs::fast_has_subdir(const ::file::path& p) {
  std::lock_guard hold(m_lock);
  const dir_listing& entry = cache_entry(p);
  if (!::fs::ms_before(clock(), entry.valid_until)) return true;
  return entry.get_size() > 0;
}

::file::listing& ftpfs::list_roots(::file::listing& l) {
  ::file::path root(ftp_scheme);
  root.set_folder_flag(1);
  l.add(root);
  l.m_titles.add("FTP sites");
  return l;
}

bool ftpfs::file_move(const ::file::path& destination, const ::file::path& source) {
  // One client carries out the whole rename, so paths whose host or port differ are turned down
  // before any connection is opened.
  if (client_key(destination) != client_key(source)) return false;
  smart_pointer<::ftp::client_socket> client = get_client(source);
  if (client->logged_on == 0) return false;
  const bool moved = client->rename(remote_path_of(source), remote_path_of(destination)) == ::ftp::result::ok;
  if (moved) {
    std::lock_guard hold(m_lock);
    // Both parent listings are stale now: the old one still shows the name and the new one lacks
    // it.
    m_cache.erase(source.folder().c_str());
    m_cache.erase(destination.folder().c_str());
  }
  return moved;
}

bool ftpfs::is_local(const ::file::path&) { return false; }

// May throw when no path can be made. Both callers catch that: a download gives up, and ftpfs_file
// keeps an empty path that makes its open fail.
string ftpfs::temporary_path() {
  quelm::application* app = get_app();
  if (app != nullptr && app->file.is_set()) return app->file->time_square_path().str();
  ::file::system files(app);
  return files.time_square_path(app, string(), string()).str();
}

smart_pointer<::file::file> ftpfs::get_file(const ::file::path& p, ::file::open_flags flags, result_pointer* result) {
  // This test may list the parent folder over the network, for writing as well as for reading. A
  // path that names a folder gives null and leaves the caller's result untouched.
  if (is_dir(p) != 0) return nullptr;
  if (result != nullptr) result->release();
  quelm::application* app = get_app();
  if ((flags & 3) == ::file::open_read) {
    smart_pointer<::ftp::client_socket> client;
    smart_pointer<::file::file> opened;
    with_client(p, client, [&](::ftp::client_socket& c) {
      string local;
      try {
        local = temporary_path();
      } catch (...) {
        return true;  // nowhere to put the bytes: no second try either
      }
      const bool downloaded = c.download_file(remote_path_of(p), local, binary_representation);
      // The open file keeps its bytes; its name is not needed any more.
      if (downloaded) opened = ::file::system::get_application_file(app, local, flags, result);
      // This runs after a failed download too, because the next try takes a new name and would
      // leave the partial file behind.
      remove_local(local);
      return downloaded;
    });
    return opened;
  }
  smart_pointer<::ftp::client_socket> client = get_client(p);
  smart_pointer<ftpfs_file> made(adopt_new(new ftpfs_file(this, client.get())));
  const result_pointer opened = made->open(p.str(), flags);
  if (result != nullptr) *result = opened;
  // A file whose bytes have nowhere to go would lose every write.
  if (opened.failed()) return nullptr;
  return smart_pointer<::file::file>(made.get());
}

// ---- ftpfs_file ----------------------------------------------------------------------------------

ftpfs_file::ftpfs_file(ftpfs* provider, ::ftp::client_socket* client)
    : object(provider != nullptr ? provider->get_app() : nullptr), m_provider(provider), m_client(client) {
  try {
    if (provider != nullptr) m_local_path = provider->temporary_path();
  } catch (...) {
    m_local_path.clear();
  }
}

// A destructor cannot pass on the exception of a failed upload, so a writer who has to know
// whether the server got the bytes must call close itself.
ftpfs_file::~ftpfs_file() {
  if (m_local.is_set()) {
    try {
      close();
    } catch (...) {
    }
  }
}

// Nothing of the server's file is fetched here: reads see only what was written through this
// object, and close sends only that.
result_pointer ftpfs_file::open(const string& path, ::file::open_flags) {
  m_remote_path = ::file::path(path);
  const ::file::open_flags local_flags =
      ::file::open_create_folders | ::file::open_binary | ::file::open_create | ::file::open_read | ::file::open_write;
  if (m_local_path.is_empty()) return failure_result(get_app(), ::file::exception::badPath, ERROR_PATH_NOT_FOUND, path.c_str());
  result_pointer outcome;
  quelm::application* app = get_app();
  try {
    m_local = ::file::system::get_application_file(app, m_local_path, local_flags, &outcome);
  } catch (...) {
    m_local.release();
  }
  // A null file without a reported error is turned into a write fault, because get_file judges by
  // the result alone and would otherwise hand out a file with nowhere to write.
  if (m_local.is_null() && outcome.succeeded())
    outcome = failure_result(app, ::file::exception::generic, ERROR_WRITE_FAULT, m_local_path.c_str());
  return outcome;
}

void ftpfs_file::close() {
  if (m_local.is_null()) return;
  try {
    m_local->close();
  } catch (...) {
  }
  // m_local is released before the upload, so a second close returns at once and the destructor
  // that follows a close that threw does not upload again.
  m_local.release();
  bool uploaded = false;
  smart_pointer<::ftp::client_socket> client = m_client;
  const auto upload = [&](::ftp::client_socket& c) {
    return c.upload_file(m_local_path, remote_path_of(m_remote_path), binary_representation);
  };
  if (m_provider.is_set()) {
    // with_client fetches a logged-on client when m_client is no longer one, and uploads a second
    // time only if the server dropped the connection.
    uploaded = m_provider->with_client(m_remote_path, client, upload) == ftpfs::client_outcome::done;
  } else if (client.is_set() && client->logged_on != 0) {
    uploaded = upload(*client);
  }
  if (m_provider.is_set()) {
    // The lock covers only the erase, so other folders can be listed while a long upload runs. The
    // parent's listing is dropped after a failure too, since part of the file may have arrived.
    std::lock_guard hold(m_provider->m_lock);
    m_provider->m_cache.erase(m_remote_path.folder().c_str());
  }
  if (!uploaded) {
    // The bytes stay in the local temporary; the writer learns that the server does not have them.
    throw ::file::exception(get_app(), ::file::exception::generic, ERROR_WRITE_FAULT, m_remote_path.c_str());
  }
  remove_local(m_local_path);
}

memsize ftpfs_file::read(void* data, memsize count) { return m_local.is_set() ? m_local->read(data, count) : 0; }

void ftpfs_file::write(const void* data, memsize count) {
  // After close a write throws, because its bytes would be lost unnoticed, while read, seek and
  // the position and length queries just answer 0.
  if (m_local.is_null()) throw ::file::exception(get_app(), ::file::exception::generic, ERROR_INVALID_HANDLE, m_remote_path.c_str());
  m_local->write(data, count);
}

filesize ftpfs_file::seek(filesize offset, ::file::e_seek origin) { return m_local.is_set() ? m_local->seek(offset, origin) : 0; }
filesize ftpfs_file::get_position() { return m_local.is_set() ? m_local->get_position() : 0; }
filesize ftpfs_file::get_length() { return m_local.is_set() ? m_local->get_length() : 0; }
void ftpfs_file::set_length(filesize length) {
  if (m_local.is_set()) m_local->set_length(length);
}
void ftpfs_file::flush() {
  if (m_local.is_set()) m_local->flush();
}
