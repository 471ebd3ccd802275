// Folder sets stored through the data client.
#include "database/simpledb/file_set.h"

#include "database/data_trigger_stream.h"

namespace simpledb {

const char* const file_set::list_id = "simpledb.file_set.folders";
const char* const file_set::flags_id = "recursive";

file_set::file_set(quelm::application* app) : ::object(app), ::file::set(app) {}
file_set::~file_set() = default;

bool file_set::load_folders(string_array<>& folders) {
  folders.remove_all();
  return ::database::load_text_list(this, ::database::id(list_id), folders);
}

// Reads what store_flags writes: a count, then that many flags. If the stream ends early, the
// flags read so far are kept and the callers pad the rest with false.
void file_set::load_flags(std::vector<bool>& flags) {
  flags.clear();
  ::file::data_trigger_istream in(this, ::database::id(flags_id));
  if (!in.loaded()) return;
  int64 count = 0;
  in.read(count);
  for (int64 i = 0; i < count && !in.fail(); ++i) {
    bool flag = false;
    in.read(flag);
    if (!in.fail()) flags.push_back(flag);
  }
}

bool file_set::store_folders(const string_array<>& folders) {
  if (!::database::store_text_list(this, ::database::id(list_id), folders)) return false;
  // Other sets on the same server rebuild from what is stored now.
  data_pulse_change(::database::id(list_id));
  return true;
}

bool file_set::store_flags(const std::vector<bool>& flags) {
  ::file::data_trigger_ostream out(this, ::database::id(flags_id));
  out.write(static_cast<int64>(flags.size()));
  for (bool flag : flags) out.write(flag);
  // The change is announced only after the commit succeeded, so listeners do not reload for a
  // write that failed.
  if (!out.commit()) return false;
  data_pulse_change(::database::id(flags_id));
  return true;
}

void file_set::rebuild(const string_array<>& folders, std::vector<bool> flags) {
  remove_all();
  // Flags belong to folders by index. Three folders with the single flag true become true, false,
  // false; surplus flags are cut off.
  flags.resize(static_cast<std::size_t>(folders.get_count()), false);
  // The qualified call adds to the in-memory set only. This class's own override would store the
  // folder again and come back into rebuild.
  for (int i = 0; i < folders.get_count(); ++i) ::file::set::add_search(::file::path(folders[i]), flags[static_cast<std::size_t>(i)]);
}

void file_set::add_search(const ::file::path& folder, bool recursive) {
  string_array<> folders;
  std::vector<bool> flags;
  // Starts from the stored lists and not from this set's memory, so folders that other clients
  // added are kept.
  load_folders(folders);
  load_flags(flags);
  // Must precede the push_back: with two folders and one stored flag, the new flag would otherwise
  // land at index 1 and not at index 2.
  flags.resize(static_cast<std::size_t>(folders.get_count()), false);
  const int at = folders.find_first_ci(folder.c_str());
  if (at < 0) {
    folders.add(folder.c_str());
    flags.push_back(recursive);
    store_folders(folders);
  } else {
    // A known folder keeps its position and stored spelling; only the flags are written again.
    flags[static_cast<std::size_t>(at)] = recursive;
  }
  store_flags(flags);
  rebuild(folders, flags);
}

void file_set::clear_search() {
  remove_all();
  // The stored flags are not touched. The next add_search resizes them to the folder count, now 0,
  // before it appends, so old flags do not pass to new folders.
  store_folders(string_array<>());
}

void file_set::refresh() {
  remove_all();
  string_array<> folders;
  // The set was emptied first, so when no list can be loaded it stays empty.
  if (!load_folders(folders)) return;
  std::vector<bool> flags;
  load_flags(flags);
  rebuild(folders, flags);
  ::file::set::refresh();
}

void file_set::on_data_change(const ::database::change_event& event) {
  // add_search has already rebuilt this set from the lists it stored, so its own announcements
  // need no reload.
  if (event.m_client == this) return;
  if (event.m_key == ::database::id(list_id) || event.m_key == ::database::id(flags_id)) refresh();
}

}  // namespace simpledb
