// simpledb::file_set: a file set whose search folders and recursion flags live in the database
// (through its data client, so with the application database server as text settings). Every
// change is stored at once; refresh rebuilds the set from what is stored.
#pragma once

#include <vector>

#include "containers/string_array.h"
#include "database/client.h"
#include "streams/file_set.h"

namespace simpledb {

class file_set : public ::file::set, public ::database::client {
public:
  explicit file_set(quelm::application* app = nullptr);
  ~file_set() override;

  // Adds the folder (compared without regard to case) or updates its flag, in the database.
  void add_search(const ::file::path& folder, bool recursive) override;
  using ::file::set::add_search;
  // No search folders, and an empty stored folder list.
  void clear_search();
  // Reloads the stored lists and lists the folders again.
  void refresh() override;
  // A change of the stored folder list or flags, made by another client of the server,
  // rebuilds the set.
  void on_data_change(const ::database::change_event& event) override;

  // The ids of the stored folder list and flags, the same for every file set.
  static const char* const list_id;
  static const char* const flags_id;

private:
  bool load_folders(string_array<>& folders);
  void load_flags(std::vector<bool>& flags);
  bool store_folders(const string_array<>& folders);
  bool store_flags(const std::vector<bool>& flags);
  void rebuild(const string_array<>& folders, std::vector<bool> flags);
};

}  // namespace simpledb
