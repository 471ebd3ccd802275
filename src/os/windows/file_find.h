// windows::file_find: one search of a folder's entries that match a wildcard pattern, walked one
// entry at a time, with each entry's name, path, title, URL, times and folder marks.
#pragma once

#include "filesystem/path.h"
#include "object_model/object.h"
#include "platform/kernel/kernel_find.h"
#include "values/datetime.h"

namespace windows {

// Calling order: find_file; while the last call answered true, find_next_file, and after each
// find_next_file (whatever it answered) the current entry is read; close at the end.
class file_find : public ::object {
public:
  file_find();
  file_find(const file_find&) = delete;
  file_find& operator=(const file_find&) = delete;
  ~file_find() override;

  dump_context& dump(dump_context& context) const override;

  // The entry's name as a path of kind file, marked as a folder or a file, with its size.
  virtual ::file::path get_file_name() const;
  // root / name; the separator is not doubled after a root that ends in one.
  virtual ::file::path get_file_path() const;
  // The name without its last extension (".profile" has an empty title).
  virtual string get_file_title() const;
  virtual string get_file_url() const;
  virtual string get_root() const;
  // Time forms: the entry's time in local fields; false without a current entry. File-time
  // forms: the raw file time; false also for a null output.
  virtual bool get_last_write_time(datetime::time& time) const;
  virtual bool get_last_write_time(FILETIME* time) const;
  virtual bool get_last_access_time(datetime::time& time) const;
  virtual bool get_last_access_time(FILETIME* time) const;
  virtual bool get_creation_time(datetime::time& time) const;
  virtual bool get_creation_time(FILETIME* time) const;
  // A folder entry named "." or "..".
  virtual bool is_dots() const;
  // Starts a search of the pattern ("*.*" for null). The first entry is fetched but is not the
  // current one until find_next_file. False, with the search's error as the last error, when
  // nothing matches; ERROR_INVALID_NAME when the pattern has no full form.
  virtual bool find_file(const char* pattern = nullptr);
  // The entry fetched before becomes current; false when it is the last one (it is still read)
  // or no search is open.
  virtual bool find_next_file();
  virtual void close();

  bool is_directory() const;
  uint64 get_length() const;

private:
  bool time_of(datetime::time& time, FILETIME WIN32_FIND_DATAW::*member) const;
  bool file_time_of(FILETIME* time, FILETIME WIN32_FIND_DATAW::*member) const;

  WIN32_FIND_DATAW m_entries[2];
  WIN32_FIND_DATAW* m_pcurrent = nullptr;
  WIN32_FIND_DATAW* m_pnext = nullptr;
  HANDLE m_search = nullptr;
  string m_root;
  char m_separator = ::file::path_separator;
};

}  // namespace windows
