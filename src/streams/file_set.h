// file::set: a live list of file paths defined by search folders, a recursion flag per folder
// and file-name patterns, listed through the directory service (so patterns mean what they mean
// in every listing: "*.*" takes names without a dot too).
#pragma once

#include <vector>

#include "containers/array.h"
#include "containers/string_array.h"
#include "filesystem/listing.h"
#include "filesystem/path.h"
#include "object_model/object.h"
#include "text/string.h"

class var;

namespace file {

class set : virtual public ::object {
public:
  explicit set(quelm::application* app = nullptr);
  ~set() override;

  // Folder i with flag i; a folder without a flag of its own is listed recursively.
  virtual void add_search(const array<path>& folders, const std::vector<bool>& recursive);
  virtual void add_search(const path& folder, bool recursive);
  virtual void set_filters(const string_array<string>& patterns);
  virtual int get_count() const;
  virtual bool get_path(int index, string& path) const;
  // The first collected path equal to the text without regard to case, from start; -1 when none.
  virtual int find_first(const char* text, int start = 0) const;
  virtual void clear_files();
  virtual void remove_all();
  virtual void clear_filters();
  // Lists every search folder again (files only, the filters as name patterns), then appends
  // the entries of the second listing.
  virtual void refresh();
  virtual string get_next_file(const char* text) const;
  // The path after the text (the first path for a text not in the set); false after the last.
  virtual bool get_next_file(const char* text, string& next) const;
  // Asks the application's system whether to refresh, with the argument; refreshes and answers
  // true when it says so, else answers false (also for a set without a system to ask).
  virtual bool refresh_if(const ::var& argument);

  // The collected paths, each with its relative part below the folder it was found in.
  const listing& files() const { return m_files; }
  // Paths a refresh adds after those of the search folders.
  listing& second_listing() { return m_second; }

private:
  array<path> m_folders;
  std::vector<bool> m_recursive;
  string_array<string> m_filters;
  listing m_files;
  listing m_second;
};

}  // namespace file
