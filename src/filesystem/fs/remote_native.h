// fs::remote_native: the remote file system ("fs://server/folder") over the HTTP API of its host:
// folders listed as XML, files read whole when they are opened and written back whole when they
// are flushed. fs::remote_native_file is the file both web file systems open (the user's web
// file system, ifs, gives it its own addresses), and read_folder_listing the reader of the XML
// listing they both answer.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "filesystem/fs/data.h"
#include "net/http/http_batch_buffer.h"
#include "streams/memory_file.h"
#include "values/var.h"

namespace fs {

// The XML folder listing of the web file systems: a root <folder> holding a <folder> container of
// <folder name="..."/> entries and a <file> container of <file name="..." size="..."/> entries
// (the first container of each kind counts; other children and attributes are skipped; either
// container may be missing). Adds folder / name for every entry, sub-folders first, each in
// document order, with folder flag 1 (size 0) or 0 (the size, -1 when it is no decimal number).
// An entry whose name is not one plain component ("", ".", "..", a separator, '?' or '#' in it)
// could name something outside the folder: it is left out. False, adding nothing, when the text is no XML
// or its root is not <folder>.
bool read_folder_listing(const string& text, const ::file::path& folder, ::file::listing& l,
                         quelm::application* app);
// Whether such a listing names at least one sub-folder; false for a text that is none.
bool folder_listing_has_folder(const string& text, quelm::application* app);

class remote_native_file : virtual public sockets::http_batch_buffer {
public:
  // The options are the path text, or a property set: its "url" names the file, and an
  // "xmledit" memory file (the edit) with an "xml" memory (the whole document) makes the write
  // an XML edit that is checked by MD5 before the document itself is sent.
  remote_native_file(quelm::application* app, const var& options, const string& host);
  // Writes not yet sent are sent here; a failure can no longer be told to anybody.
  ~remote_native_file() override;

  // Keeps the path and the flags. With the read flag the file is downloaded at once: a download
  // that fails fails the open (unless the flags create the file, which then starts empty).
  result_pointer open(const string& path, ::file::open_flags flags) override;
  // The file systems' get_file: this file opened for the path, or null with the failure in
  // *result.
  smart_pointer<::file::file> open_for(const ::file::path& p, ::file::open_flags flags, result_pointer* result);
  // Downloads the read address through the application's file service into the read file.
  void load() override;
  // Sends the written content: the XML edit (and, when the server's MD5 of the result differs
  // from the document's, the document), else the whole write file to the write address. Throws
  // file::exception when the server does not take it.
  void save() override;

  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  filesize seek(filesize offset, ::file::e_seek origin) override;
  filesize get_position() override;
  filesize get_length() override;
  void set_length(filesize length) override;
  // After writing, sends the content (once per change); file::exception when that fails.
  void flush() override;
  void close() override;
  bool is_opened() override { return m_opened; }

  // The addresses of a path: reading, writing and applying an XML edit.
  virtual string read_url(const string& path);
  virtual string write_url(const string& path);
  virtual string edit_url(const string& path);

  // The downloaded content and what is written. A file opened for reading and writing starts
  // its write file with the downloaded content and reads it too, so a change of one part never
  // sends the rest of the file lost.
  memory_file m_read_file;
  memory_file m_write_file;
  var m_options;
  // The host of the file system's HTTP API.
  string m_host;

protected:
  // What was written and not yet sent, sent now with a failure dropped: for destructors, each of
  // which sends with its own class's addresses.
  void send_unsent() noexcept;
  ::file::file& current();
  bool writing() const { return (open_flags & ::file::open_write) != 0; }
  bool m_opened = false;
  bool m_loaded = false;
  // Written since the last save (a file opened for writing is sent at least once).
  bool m_unsaved = false;

private:
  // The memory that an option names, as an object or as a held memory.
  ::memory* option_memory(const char* name);
  ::file::file* option_file(const char* name);
  string option_text(const char* name);
  bool put(const string& url, ::file::file& body, string* response);
};

class remote_native : virtual public data {
public:
  explicit remote_native(quelm::application* app = nullptr);
  ~remote_native() override;

  // Sets the initialised flag; every listing and folder test calls it first.
  virtual void ensure_initialized();

  // Asks the listing of the whole path text: a sub-folder listed under it.
  bool has_subdir(const ::file::path& p) override;
  // One request per listing, never cached. A failed request or an answer that is no listing
  // fails the listing (status 2) with no entries.
  ::file::listing& ls(::file::listing& l) override;
  // 1 for "fs://", a server's root and every folder a fresh listing named; 0 for files and for
  // names no listing has; the parent folder is listed again when what is known is older than
  // 15 s.
  int is_dir(const ::file::path& p) override;
  // "fs://", titled "Remote File System".
  ::file::listing& list_roots(::file::listing& l) override;
  // Nothing is moved between places of a remote file system: false.
  bool file_move(const ::file::path& destination, const ::file::path& source) override;
  smart_pointer<::file::file> get_file(const ::file::path& p, ::file::open_flags flags,
                                       result_pointer* result) override;
  bool fast_has_subdir(const ::file::path& p) override;
  bool is_local(const ::file::path& p) override;

  // How long what a listing told about a path stands.
  static constexpr uint32 record_lifetime_ms = 15000;

  string m_root;
  bool m_initialized = false;
  // The paths listings named, as folders and as files, with the time their record stops
  // standing; keys without letter case.
  std::unordered_map<std::string, uint32> folder_expiry;
  std::unordered_map<std::string, uint32> file_expiry;
  // The host of the remote file system's HTTP API (a setting; one naming its scheme, such as
  // "http://127.0.0.1:8080", is asked so, any other over TLS).
  string m_host = "fs.zelq.invalid";

protected:
  // The monotonic milliseconds the records age by.
  virtual uint32 now_ms();
  string list_url(const ::file::path& folder);
  // The listing text of an address; false when no 2xx answer came.
  bool get_text(const string& url, string& text);

private:
  // 1 folder, 0 file, -1 nothing fresh is known.
  int known_kind(const ::file::path& p, uint32 now);
  std::mutex m_lock;
};

}  // namespace fs
