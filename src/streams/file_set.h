// file::set: a live list of file paths defined by search folders, a recursion flag per folder
// and file-name patterns ('*' and '?').
#pragma once

#include <vector>

#include "object_model/object.h"
#include "text/string.h"

namespace file {

class set : virtual public ::object {
public:
  explicit set(quelm::application* app = nullptr);
  ~set() override;

  virtual void add_search(const std::vector<string>& folders, const std::vector<bool>& recursive);
  virtual void add_search(const string& folder, bool recursive);
  virtual void set_filters(const std::vector<string>& patterns);
  virtual int get_count() const;
  virtual bool get_path(int index, string& path) const;
  // The first collected path equal to the text without regard to case, from start; -1 when none.
  virtual int find_first(const char* text, int start = 0) const;
  virtual void clear_files();
  virtual void remove_all();
  virtual void clear_filters();
  // Lists every search folder again (a missing recursion flag counts as recursive).
  virtual void refresh();
  virtual string get_next_file(const char* text) const;
  // The path after the text (the first path for a text not in the set); false after the last.
  virtual bool get_next_file(const char* text, string& next) const;

  // Whether a name passes the filters (every name when there are none).
  bool matches(const char* name) const;

private:
  void list(const string& folder, bool recursive);

  std::vector<string> m_folders;
  std::vector<bool> m_recursive;
  std::vector<string> m_filters;
  std::vector<string> m_files;
};

// '*' any run of characters, '?' one character, letters without regard to case.
bool wildcard_match(const char* pattern, const char* name);

}  // namespace file
