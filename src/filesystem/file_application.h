// file::application and file::dir::application: what an application's code calls to reach the
// file and folder services, with the application passed along for it. Besides forwarding, the
// file side opens files named by a var (quoted names, "matter://" names, property sets holding a
// file) and reads and writes texts line by line.
#pragma once

#include "containers/array.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "filesystem/path.h"
#include "object_model/object.h"
#include "streams/file_types.h"

class memory;
class result_pointer;
class var;

namespace file {

class file;
class istream;
class listing;
class ostream;
class serializable;
class system;

namespace dir {

class system;

class application : virtual public ::object {
public:
  // The folder service is the one given, else the folder service of the application's system.
  explicit application(quelm::application* app = nullptr, system* dirs = nullptr) : object(app), m_pdirs(dirs) {}

  virtual path matter_locate_file(const string& name);
  // The matter of the relative name (a folder with the switch set) where the folder service's
  // lookup places it, for the session's locales and schemas (English without a session); the
  // last candidate tried when none exists.
  virtual path matter_file(const string& name, bool folder);
  // The entries of the matter folder of the name, for the session's texts.
  virtual listing& matter_ls_file(const string& name, listing& l);
  // The same; from the web cache its files only.
  virtual listing& matter_ls_dir(const string& name, listing& l);
  // The located name as a path; the empty path when it is not located.
  virtual path matter_locate_file_path(const string& name);
  virtual listing& ls(listing& l);
  virtual listing& rls(listing& l);
  virtual bool has_subfolder(const path& p);
  virtual bool is(const path& p);
  virtual bool is_inside(const path& folder, const path& p);
  virtual bool mk(const path& p);
  virtual bool remove_folder(const path& p, bool recursive = true);
  virtual path find_in_folders(const string& folders, const string& name);
  virtual path install_root();
  virtual path time();
  virtual path matter_locator(const string& locale, const string& schema);
  virtual array<path> matter_candidates(const string& locale, const string& schema, const string& family,
                                        const string& name);
  virtual path appdata();
  virtual path data();
  virtual path roaming_install();
  virtual path user_name_folder();
  virtual path appdata_for(const string& family, const string& name);
  virtual path data_for(const string& family, const string& name);
  virtual path roaming_install_for(const string& family, const string& name);
  virtual path quick_launch();
  virtual path programs();
  virtual bool is_inside_time(const path& p);
  virtual listing& list_drives(listing& l);

  system& dirs();

  system* m_pdirs;
};

}  // namespace dir

class application : virtual public ::object {
public:
  // The services are the ones given, else the file service of the application's system and the
  // application's own folder forwarder.
  explicit application(quelm::application* app = nullptr, system* files = nullptr, dir::application* dirs = nullptr)
      : object(app), m_pfiles(files), m_pdirs(dirs) {}

  virtual bool exists(const var& p);
  // The length in bytes; a null var when it is not known.
  virtual var length(const var& p);
  virtual string as_string(const var& p);
  virtual bool as_memory(const var& p, ::memory& into);
  virtual bool put_contents(const var& p, const string& text);
  virtual bool put_contents(const var& p, const void* data, int64 length);
  virtual result_pointer copy(const path& destination, const path& source, bool fail_if_exists);
  virtual result_pointer move(const path& destination, const path& source);
  virtual result_pointer delete_file(const path& p);
  virtual result_pointer rename_in_folder(const path& destination, const path& source);
  virtual void trash(const array<path>& paths);
  // Into the user's trash, restorable; false when it failed.
  virtual bool trash(const path& p);
  virtual result_pointer replace_in_names(const path& folder, const string& find, const string& replace);
  // A new file of the time-square tree open for writing; note the order: the suffix comes first,
  // the prefix second (the second layer's time_square_file takes them the other way round, so the
  // two have different names). file::exception when it cannot be made.
  virtual smart_pointer<file> time_square_file_of(const char* suffix, const char* prefix);
  // The file opened for writing, its folder made; file::exception when it does not open.
  virtual smart_pointer<file> create_file(const path& p);
  // The whole text as JSON: an unset var for an empty or missing file, the integer 1 for a text
  // that does not parse.
  virtual var as_json(var p);
  // With a query var whose property set carries the options of a web request.
  virtual string as_string(var p, var& query);
  // The file's lines, each without its line end; nothing when it does not open.
  virtual void read_lines(string_array<>& lines, var p);
  // Each committed through a temporary beside the file: a failure leaves the old one and says false.
  virtual bool put_contents(var p, const ::memory& bytes);
  virtual bool put_contents(var p, file& reader);
  // The text after a UTF-8 byte-order mark.
  virtual bool put_contents_utf8(var p, const string& text);
  // Appended at the end; a missing file is made, with its folders.
  virtual bool add_contents(var p, const string& text);
  // Everything the input holds from where it stands into the output. An output path is written
  // through a download file beside it and committed by a rename; false on any failure.
  virtual bool transfer(file& target, istream& source);
  virtual bool transfer(file& target, file& source);
  virtual bool transfer(file& target, const path& source);
  virtual bool transfer(ostream& target, istream& source);
  virtual bool transfer(ostream& target, file& source);
  virtual bool transfer(ostream& target, const path& source);
  virtual bool transfer(const path& target, istream& source);
  virtual bool transfer(const path& target, file& source);
  virtual bool transfer(const path& target, const path& source);

  // A file object held by the var is the answer itself; a text, the first text of an array or
  // the "url" of a property set (whose "file" entry, when it holds a file, is the answer) names
  // the file, quotes trimmed off. A "matter://" name is located first. Without open_create a
  // missing name gives null; otherwise the file is opened, the open's answer stored in the
  // result when one is given, and a file that did not open gives null.
  virtual smart_pointer<file> get_file(const var& name, open_flags flags, result_pointer* result = nullptr);
  // get_file with every exception turned into null.
  virtual smart_pointer<file> safe_get_file(const var& name, open_flags flags, result_pointer* result = nullptr);
  // The object in the binary serialisation format. A file object the var holds is written where
  // it stands; a named file is replaced whole (a failed write leaves the old one). False when the
  // name gives no file or the stream failed.
  virtual bool write_object(const var& name, const serializable& object);
  // The object read back from the named file; false when it does not open or the data is short
  // or damaged (the object then holds what was read before the failure).
  virtual bool read_object(const var& name, serializable& object);
  // The texts joined with "\n" (an empty array writes an empty file).
  virtual bool put_lines(const var& p, const string_array<>& lines);
  // Appends the lines of the whole text, empty lines kept; false when it cannot be read.
  virtual bool get_lines(string_array<>& lines, const var& p);
  // True when the file exists or could be created (empty).
  virtual bool exists_or_create(const var& p);
  // Enciphered files need the second layer's crypto service: interface_only_exception here.
  virtual bool crypto_put_file(const var& p, const string& text, const string& key);
  virtual bool crypto_get_file(const var& p, string& text, const string& key);

  // Forwarders to the file service for this application.
  // The files packed into one fileset, each under its relative part; file::exception on failure.
  void pack_fileset(const path& fileset_path, const array<path>& paths);
  // The fileset unpacked into the folder (every name inside it, every digest checked).
  void unpack_fileset(const path& folder, const path& fileset_path);
  // A free name in the private temporary folder.
  path unique_temp_path(const path& prefix, const string& extension);
  // The next free path of a time-square tree of the levels under the root; and of the 25-level
  // tree under the folder service's time-square folder.
  path time_square_path(const path& root, int levels, const string& prefix, const string& suffix);
  path time_square_path();

  system& files();
  dir::application& dirs();

  system* m_pfiles;
  dir::application* m_pdirs;

private:
  smart_pointer<file> get_file(const var& name, open_flags flags, result_pointer* result, int depth);
};

}  // namespace file
