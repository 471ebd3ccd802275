// file::system: the file service. Opens files whether they lie on disk, inside a ZIP archive,
// behind a web address (through the HTTP client) or among the application's resource files
// ("matter://"), reads and writes whole files, copies, moves, deletes and trashes them and builds
// generated names (numbered copies, unique temporary names, time-square files).
#pragma once

#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "filesystem/listing.h"
#include "filesystem/path.h"
#include "object_model/exception/result.h"
#include "object_model/object.h"
#include "streams/file_types.h"

class memory;
class property_set;
class var;

namespace fs {
class data;
}

namespace file {

class file;
class istream;
class ostream;
class stream_base;

class system : virtual public ::object {
public:
  explicit system(quelm::application* app = nullptr);
  ~system() override;

  // The start-up step of the system that made it: learns the module paths; false without them.
  virtual bool initialize() { return update_module_paths(); }

  // The web file system of the signed-in user of the application's session (the user's copy of
  // the session's); null when nobody is signed in.
  static ::fs::data* user_file_system(quelm::application* app);

  // Opens local paths, ZIP entries ("a.zip:dir/x"); null when missing or refused, the reason in
  // the result when one is given.
  virtual smart_pointer<file> get_file(const path& p, open_flags flags, quelm::application* app,
                                       result_pointer* result = nullptr);
  // A file through the application's file service, else through a file system of its own (an
  // application without the service, or none).
  static smart_pointer<file> get_application_file(quelm::application* app, const string& name, open_flags flags,
                                                  result_pointer* result = nullptr);
  // A file named by a var: a file object it holds is the answer itself; a text, the first text
  // of an array, or the "url" of a property set (whose "file" entry, when it holds a file, is the
  // answer) is opened as get_file opens a path. A plain web address named by a property set is
  // asked with the set's "http_set" entry as the request's options.
  virtual smart_pointer<file> get_file_by_var(const var& name, open_flags flags, quelm::application* app,
                                              result_pointer* result = nullptr);
  // A web address exists when the HTTP client's existence question says so.
  virtual bool exists(const path& p, quelm::application* app);
  // -1 when unknown; a web address's length is the length its server gives for it.
  virtual int64 length(const path& p, quelm::application* app);
  // The whole file as text: a UTF-8 BOM is dropped, UTF-16 (BOM FF FE or FE FF) becomes UTF-8.
  virtual string as_string(const path& p, quelm::application* app);
  // The same with a query var for web addresses: a plain (not resource) web address is asked as
  // a raw answer with the query's property set (it becomes one) as the request's options; any
  // other name is read as as_string above reads it.
  virtual string as_string(const path& p, var& query, quelm::application* app);
  virtual bool as_memory(const path& p, ::memory& into, quelm::application* app);
  // Written to a temporary beside the target, flushed to disk and renamed over it: on any failure
  // the old target stays as it was and the answer is false.
  virtual bool put_contents(const path& p, const void* data, int64 length, quelm::application* app);
  virtual bool put_contents(const path& p, const string& text, quelm::application* app);
  // The buffer's bytes, and everything the reader holds from where it stands, committed the same way.
  virtual bool put_contents(const path& p, const ::memory& bytes, quelm::application* app);
  virtual bool put_contents(const path& p, file& reader, quelm::application* app);
  virtual bool put_contents_utf8(const path& p, const string& text, quelm::application* app);
  // Appended at the end of the file; a missing file is created, with its folders. False when it
  // cannot be opened.
  virtual bool add_contents(const path& p, const void* data, int64 length, quelm::application* app);
  virtual bool add_contents(const path& p, const string& text, quelm::application* app);
  // The whole text read as JSON: a new (unset) var for an empty or missing file, the integer 1
  // for a text that does not parse.
  virtual var as_json(const path& p, quelm::application* app);
  // Appends the file's lines (opened as text through the application's file forwarder, or here
  // without one), each without its line end ("\n" or "\r\n"); nothing when it does not open.
  virtual void read_lines(string_array<string>& lines, const path& p, quelm::application* app);
  // A file we may not write is read-only, and so is a missing one.
  virtual bool is_read_only(const path& p);
  // Everything the source file holds from where it stands, committed through a download file.
  virtual bool transfer(const path& p, file& source, quelm::application* app);

  // The temporary download file of a target for a counter: the target's text, ".downloading."
  // and the counter in 20 decimal digits.
  static path download_temporary(const path& target, uint64 counter);
  // Makes the target's folder and the first temporary download file beside it whose name is
  // free, created exclusively; false when none can be made (a folder that refuses new files ends
  // the search at once, and the counters tried are bounded).
  virtual bool create_download_file(quelm::application* app, path& temporary, const path& target,
                                    smart_pointer<file>& out);
  // The temporary moved over the target; false, with the temporary deleted, when that fails.
  virtual bool commit_download(quelm::application* app, const path& target, const path& temporary);
  // Everything the reader holds from where it stands into the writer in 256 KiB pieces; false
  // when a read or a write fails.
  virtual bool transfer(file& writer, file& reader);
  // Into a path: written to a download file beside it, flushed to the disk and moved over it. On
  // any failure the old target stays as it was, no temporary is left and the answer is false.
  virtual bool transfer(quelm::application* app, const path& target, file& source);
  virtual bool transfer(quelm::application* app, const path& target, const path& source);
  // From a path into an open file.
  virtual bool transfer(quelm::application* app, file& target, const path& source);

  // Stream holders: the streams whose file these operations fill, so transfers take inputs and
  // outputs given as streams, files or paths alike.
  virtual bool has_file(quelm::application* app, stream_base& holder);
  // The file becomes the holder's (the previous one let go); false for a null file.
  virtual bool set_file(quelm::application* app, stream_base& holder, file* f);
  // The path opened for reading into the holder; false when it does not open.
  virtual bool open_input(quelm::application* app, istream& holder, const path& source);
  // As create_download_file above, the download file given to the stream.
  virtual bool create_download_file(quelm::application* app, path& temporary, const path& target, ostream& holder);
  // Transfers whose input is a stream holder (it must hold a file) or a file, into a file, a
  // stream holder's file or a path (committed as the other path transfers are). False when a
  // side cannot be had or the copy fails; nothing raised leaves them.
  virtual bool transfer(quelm::application* app, file& target, istream& source);
  virtual bool transfer(quelm::application* app, file& target, file& source);
  virtual bool transfer(quelm::application* app, ostream& target, istream& source);
  virtual bool transfer(quelm::application* app, ostream& target, file& source);
  virtual bool transfer(quelm::application* app, ostream& target, const path& source);
  virtual bool transfer(quelm::application* app, const path& target, istream& source);
  // The digest of an open file: an interface here (the second layer's service answers it).
  virtual string file_digest(file& source);
  // The file at the path opened for reading and given to file_digest(file&); the empty text when
  // it does not open.
  virtual string file_digest(const path& p, quelm::application* app);

  virtual path copy_numbered(const path& source, quelm::application* app);
  // A file, or a folder with everything in it. An archive (".zip") is copied as one file with
  // mode 0; with mode 1 its entries are extracted into the destination (folders made only where
  // files need them), with mode 2 nested archives are extracted too. A folder copy goes on past
  // an entry that fails and then answers that entry's failure.
  virtual result_pointer copy(const path& destination, const path& source, bool fail_if_exists, int mode,
                              quelm::application* app);
  virtual result_pointer copy_folder(const path& destination, const path& source, bool fail_if_exists, int mode,
                                     quelm::application* app);
  virtual result_pointer move(const path& destination, const path& source, quelm::application* app);
  virtual result_pointer delete_file(const path& p, quelm::application* app);
  virtual path copy_into(const path& target, const path& source, quelm::application* app);
  virtual result_pointer rename_in_folder(const path& destination, const path& source, quelm::application* app);
  virtual void trash(const array<path>& paths, quelm::application* app);
  // Moves into the user's trash with a .trashinfo record that restores it; false when it failed.
  virtual bool trash(const path& p, quelm::application* app);
  virtual result_pointer replace_in_names(const path& folder, const string& find, const string& replace,
                                          quelm::application* app);
  virtual path module_path();
  virtual path framework_module_path();
  virtual bool update_module_paths();
  // The last-write time of a local file as a 64-bit Windows file time; an interface here
  // (interface_only_exception), answered by the platform's file service.
  virtual bool last_write_time(uint64& time, const path& p);
  virtual smart_pointer<file> time_square_file(quelm::application* app, const string& prefix, const string& suffix);
  // The path's folder made and the file opened for writing (created when missing); throws
  // file::exception (cause none, OS error -1) when it does not open.
  virtual smart_pointer<file> create_file(const path& p, quelm::application* app);
  virtual int max_numbered_index(const string& prefix, listing& l);
  virtual bool try_create(const string& p);
  virtual path unique_temp_path(const string& prefix, const string& extension, quelm::application* app);
  // The user's temporary folder / the relative path; empty for a name that does not stay below
  // that folder (a root, a drive or URL, a ".." step: is_relative_below).
  virtual path temp_file_path(const string& relative);
  virtual path with_extension(const path& p, const string& extension);
  // Changes the extension of the last component only (a '.' in a folder name is no extension).
  virtual void replace_extension(path& p, const string& extension);
  virtual void trim_trailing_separators(string& text);
  // Case-sensitive, as paths are here; trailing separators ignored.
  virtual int compare(const path& a, const path& b);

  // Hosts whose "/matter/" addresses over https are the framework's resources, kept on disk as
  // local copies after their first download, besides the hosts of the maker's own domain (the
  // registrable domain of the HTTP client's resource host). Compared without letter case.
  string_array<string> m_resource_hosts;
  // Whether the address is such a resource: https, a path in "/matter/", a host above.
  bool is_resource_address(const string& url) const;
  // Where the local copy of a resource address lies: local_copy_root / the scheme with "_" / the
  // host / the path's parts, each part percent-encoded (no part can be "." or ".."), and
  // ".local_copy" after the last. The empty path when the address gives no name below the root.
  path local_copy_path(const string& url, quelm::application* app);
  // The user's own cache of local copies: the installation data folder's "cache".
  virtual path local_copy_root(quelm::application* app);

  // Throws file::exception when a level cannot be made or the whole tree is full.
  path next_time_square_path(quelm::application* app, const path& base, int depth, const string& prefix,
                        const string& suffix);
  path time_square_path(quelm::application* app, const string& prefix, const string& suffix);
  // Nine levels under the folder service's time_square_root_9 for the argument, no prefix or
  // suffix. That root is an interface in every folder service here, so this always raises
  // interface_only_exception.
  path time_square_path_9(quelm::application* app, const string& argument);

protected:
  // What update_module_paths found, kept for module_path and framework_module_path.
  void set_module_paths(const path& module, const path& framework) {
    m_module_path = module;
    m_framework_module_path = framework;
  }
  // One GET of a web address into memory through the application's HTTP face; false, with the
  // memory empty, for anything but a whole 2xx answer.
  virtual bool http_get(quelm::application* app, const string& url, ::memory& into, bool raw);
  // The same with the request's options given whole.
  virtual bool http_get(quelm::application* app, const string& url, ::memory& into, property_set& options);
  // The HTTP face's existence question (its answer cache first, then a request for the headers).
  virtual bool http_exists(quelm::application* app, const string& url);
  // The "content-length" of a 200 answer to a request for the headers; -1 when there is none.
  virtual int64 http_length(quelm::application* app, const string& url);
  // A web address opened: a resource from its local copy or downloaded and copied there, any
  // other address downloaded into memory. Null, with the failure in the result, when the
  // download fails.
  // A "matter://" name (without the prefix): a name of the application's own id loses that host
  // part and is located by the application's folder forwarder; a host that is the id of another
  // running application of the session is asked of that application's file forwarder; any other
  // name is located whole. Located names are opened where they lie.
  smart_pointer<file> get_matter_file(const string& name, open_flags flags, quelm::application* app,
                                      result_pointer* result);
  // Asked of the signed-in user's web file system; false without one.
  bool user_file_exists(const path& p, quelm::application* app);
  // The application of the owning system's session that runs under the id (not the caller,
  // not one without an id or a file forwarder); null when none does.
  quelm::application* running_application(const string& app_id, quelm::application* app);
  // With options, a plain (not resource) address is downloaded with them.
  smart_pointer<file> get_web_file(const string& url, open_flags flags, quelm::application* app,
                                   result_pointer* result, property_set* options = nullptr);

protected:
  // The file at the path opened for reading and digested: by OpenSSL's algorithm of that name, or
  // by file_digest(file&) when none is named; the empty text when it does not open or a read fails.
  string digest_of_path(const path& p, const char* algorithm, quelm::application* app);

private:
  bool commit(const path& p, const void* data, int64 length, file* source);
  // A destination no local file stands for: a URL or a provider's path ("uifs://", "fs://").
  static bool is_web_destination(const path& destination);
  // The open source written into the destination's file as the application's file service
  // opens it, flushed and closed; a failure result when any of that fails.
  result_pointer copy_to_web(const path& destination, const path& source, file& in, quelm::application* app);

  path m_module_path;
  path m_framework_module_path;
};

}  // namespace file
