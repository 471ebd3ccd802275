// ifs: the user's own files on the maker's file host ("uifs://"), over that host's HTTP API.
// Every folder listing is kept a few seconds, so the many folder and existence tests a folder
// view makes for one folder cost one request; files are ifs_file, the remote file system's file
// with this host's addresses.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "filesystem/fs/remote_native.h"

class ifs_file : public fs::remote_native_file {
public:
  ifs_file(quelm::application* app, const var& options, const string& host)
      : ::object(app), ::file::file(app), sockets::http_batch_buffer(app), fs::remote_native_file(app, options, host) {}
  // Unsent writes go to this file system's address, before the remote file's own part is gone.
  ~ifs_file() override { send_unsent(); }

  string read_url(const string& path) override;
  string write_url(const string& path) override;
  string edit_url(const string& path) override;
};

class ifs : virtual public fs::data {
public:
  // The last listing of a folder and until when it stands: folder tests list again after
  // refresh_after, listings and sub-folder tests answer from it before valid_until.
  class dir_listing : public ::file::listing {
  public:
    uint32 refresh_after = 0;
    uint32 valid_until = 0;
  };

  // A good listing stands this long; a failed one keeps the folder from being asked again for
  // as long.
  static constexpr uint32 listing_lifetime_ms = 4000;
  static constexpr uint32 failure_lifetime_ms = 20000;

  explicit ifs(quelm::application* app = nullptr);
  ~ifs() override;

  // Sets the initialised flag; listings and folder tests call it first.
  virtual void ensure_initialized();

  bool has_subdir(const ::file::path& p) override;
  // From the folder's cached listing while it stands, else one request. A listing that failed
  // answers as failed (no entries, status 2) for as long as its failure stands.
  ::file::listing& ls(::file::listing& l) override;
  // 1 for the root, else the folder flag its folder's listing gives the name (0 when none).
  int is_dir(const ::file::path& p) override;
  // "uifs://", titled "User Intelligent File System".
  ::file::listing& list_roots(::file::listing& l) override;
  // Nothing is moved on the file host: false.
  bool file_move(const ::file::path& destination, const ::file::path& source) override;
  smart_pointer<::file::file> get_file(const ::file::path& p, ::file::open_flags flags,
                                       result_pointer* result) override;
  // Without a request: true unless a standing listing of the folder is empty.
  bool fast_has_subdir(const ::file::path& p) override;
  bool is_local(const ::file::path& p) override;

  string m_root;
  bool m_initialized = false;
  string m_second;
  // The folder cache, keyed by the folder's path without letter case.
  std::map<std::string, dir_listing> m_folders;
  // The user file host (a setting; one naming its scheme, such as "http://127.0.0.1:8080", is
  // asked so, any other over TLS).
  string m_host = "files.zelq.invalid";

protected:
  // The monotonic milliseconds the cache ages by.
  virtual uint32 now_ms();
  dir_listing& entry_of(const ::file::path& folder);

  // Held for every operation on the cache, the request of a listing included (a folder test
  // lists while holding it).
  std::recursive_mutex m_lock;
};
