// The saver's settings and song list (see preference_settings.h).
#include "skiplets/preference_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "object_model/module.h"
#include "platform/resources/resources.h"
#include "streams/file_helpers.h"
#include "values/var.h"

namespace {

// Holds the settings as a JSON property set in memory: read at construction from the user's file
// or the defaults resource, changed by the setters and saved whole after each change. Setters
// store numbers as given and getters bring them into range, so the set can hold a value that
// callers do not see. Songs are addressed by display position, which song_order turns into an
// index into the parallel lists of names and paths.
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

// Moves past a leading byte-order mark.
void skip_byte_order_mark(const char*& text, strsize& length) {
  // The length is checked first because a shorter text may not have three bytes to compare.
  if (length >= 3 && std::memcmp(text, byte_order_mark, 3) == 0) {
    text += 3;
    length -= 3;
  }
}

// A stored number read as an integer (a fraction cut off) and brought into [low, high]; texts
// read by their leading digits, anything else as 0.
int bounded_int(const var& value, int low, int high) {
  // The limits are applied while the value is still a double, since converting one that does not
  // fit an int is undefined. With limits 0 and 10, 7.9 gives 7 and 1e30 gives 10.
  if (value.get_type() == var::type_double) {
    const double d = value.get_double();
    // A NaN would pass through the clamp unchanged, so it is answered before.
    if (std::isnan(d)) return low;
    return static_cast<int>(std::clamp(std::trunc(d), static_cast<double>(low), static_cast<double>(high)));
  }
  return static_cast<int>(std::clamp<int64>(value.int64(), low, high));
}

// Looks a value up without adding it; an entry that exists but was never given a value counts as
// absent.
const property* member(const property_set& set, const char* name) {
  const property* p = set.find(name);
  return p != nullptr && !p->get_value().is_new() ? p : nullptr;
}

}  // namespace

preference_settings::preference_settings(const string_array<>& names, const string_array<>& paths)
    : song_names(names), song_paths(paths) {
  const string path = file_path();
  // A missing file is passed on as null, which leaves file_unreadable false; the flag is for a
  // file that is there but does not parse.
  if (!path.is_empty() && file::is_file(path)) {
    const string text = file::file_as_string(path);
    read(&text);
  } else {
    read(nullptr);
  }
}

preference_settings::preference_settings(const char* file_text, strsize length, const string_array<>& names,
                                         const string_array<>& paths)
    : song_names(names), song_paths(paths) {
  // A null text or a negative length becomes an empty text, which reads successfully as empty
  // settings and so does not bring in the defaults resource.
  const string text(file_text != nullptr ? file_text : "", file_text != nullptr ? std::max<strsize>(length, 0) : 0);
  read(&text);
}

void preference_settings::read(const string* file_text) {
  bool read = false;
  if (file_text != nullptr) {
    read = read_settings(settings, file_text->c_str(), file_text->get_length());
    file_unreadable = !read;
  }
  if (!read) {
    const string defaults = resource_text(default_preferences_resource_id);
    // The result is not needed: if the defaults do not read either, the set is empty and the
    // getters supply their own values.
    read_settings(settings, defaults.c_str(), defaults.get_length());
  }
  const string list = resource_text(song_list_resource_id);
  if (!list.is_empty()) {
    try {
      const char* cursor = list.c_str();
      songs.parse_json(cursor, cursor + list.get_length() - 1);
    } catch (...) {
      // Without a usable song list the songs simply keep the archive's listing order.
      songs.remove_all();
    }
  }
  // Worked out once, so the song lists must keep their length and order from here on for the
  // stored indexes to stay right.
  song_order = order_songs(songs, song_names);
}

string preference_settings::file_path() {
  const string folder = zelq_roaming_system_folder();
  if (folder.is_empty()) return string();
  return file::path_join(folder, "config/skiplet/preference.json");
}

string preference_settings::resource_text(unsigned id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "JSON");
  if (found == nullptr) return string();
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  strsize length = static_cast<strsize>(SizeofResource(nullptr, found));
  if (bytes == nullptr || length <= 0) return string();
  skip_byte_order_mark(bytes, length);
  return string(bytes, length);
}

bool preference_settings::read_settings(property_set& out, const char* text, strsize length) {
  // Emptied first, so no value of an earlier read survives whatever the outcome.
  out.remove_all();
  if (text == nullptr || length <= 0) return true;
  skip_byte_order_mark(text, length);
  // The reader stops at a NUL; a file with one inside is cut there, like any C text.
  length = static_cast<strsize>(strnlen(text, static_cast<std::size_t>(length)));
  // A text of nothing but a byte-order mark counts as empty, not as corrupt.
  if (length == 0) return true;
  try {
    const char* cursor = text;
    // The end is the last character, not one past it; the checks above make sure there is one.
    out.parse_json(cursor, text + length - 1);
    return true;
  } catch (...) {
    out.remove_all();
    return false;
  }
}

// For the archive songs a, b, c and a list giving c order 1 and a order 2, the pairs are (0, 2)
// and (1, 0), and the result is 2, 0, 1: c, a, then the unlisted b.
numeric_array<int> preference_settings::order_songs(const property_set& list, const string_array<>& names) {
  // (position, archive index) of every song the list names and the archive holds; a song named
  // twice keeps its first position.
  std::vector<std::pair<int, int>> named;
  for (const property* entry : list) {
    const int index = names.find_first_ci(entry->name().to_string().c_str());
    if (index < 0) continue;
    const property* order =
        entry->get_value().get_type() == var::type_propset ? member(entry->propset(), "order") : nullptr;
    // Orders count from 1 and positions from 0. An order that is missing, zero or negative gives a
    // negative position, and the song then joins the unlisted ones at the end. Limiting the value
    // before subtracting keeps the result within int.
    const int position = order != nullptr ? bounded_int(order->get_value(), -1, 1 << 20) - 1 : -1;
    if (position >= 0) named.emplace_back(position, index);
  }
  // Stable, so songs with the same order keep the sequence of the list.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<bool> taken(static_cast<std::size_t>(names.get_count()), false);
  numeric_array<int> order;
  for (const auto& [position, index] : named) {
    if (taken[static_cast<std::size_t>(index)]) continue;
    taken[static_cast<std::size_t>(index)] = true;
    order.add(index);
  }
  for (int i = 0; i < names.get_count(); ++i) {
    if (!taken[static_cast<std::size_t>(i)]) order.add(i);
  }
  return order;
}

bool preference_settings::save() {
  const string path = file_path();
  if (path.is_empty()) return false;
  const string text = settings.get_json();
  return file::write_file_contents(path, text.c_str(), text.get_length());
}

property_set& preference_settings::character_settings(const char* name) {
  // Adds the missing levels, so even a reading call can leave an empty entry for the name, which
  // the next save writes out. A null name shares the entry of the empty name.
  return settings.find_or_add("character").propset().find_or_add(name != nullptr ? name : "").propset();
}

int preference_settings::get_velocity(const char* name) {
  property_set& own = character_settings(name);
  // The first question about a name stores its default in the settings in memory; it reaches the
  // file with the next setter that saves.
  if (member(own, "velocity") == nullptr) {
    const char* text = name != nullptr ? name : "";
    if (std::strcmp(text, "Speedy") == 0) {
      own["velocity"] = 10;
    } else if (std::strcmp(text, "プリンケット2") == 0) {
      own["velocity"] = 2;
    } else {
      own["velocity"] = 5.0;
    }
  }
  return bounded_int(own["velocity"].get_value(), min_velocity, max_velocity);
}

void preference_settings::set_velocity(const char* name, int velocity) {
  // Stored as given; get_velocity limits it on the way out, so 12 is kept as 12 but read as 10. A
  // failed save is not reported, and the new value still holds for this run.
  character_settings(name)["velocity"] = velocity;
  save();
}

bool preference_settings::is_active(const char* name) {
  const property* active = member(character_settings(name), "Active");
  // No stored flag means switched on, unlike background music, where it means off.
  return active == nullptr || active->get_bool(false);
}

void preference_settings::set_active(const char* name, bool active) {
  // Flags are stored as the texts "1" and "0", the form the defaults have.
  character_settings(name)["Active"] = active ? "1" : "0";
  save();
}

int preference_settings::get_number_of_characters() {
  if (member(settings, "NumberOfCharacters") == nullptr) settings["NumberOfCharacters"] = max_characters;
  return bounded_int(settings["NumberOfCharacters"].get_value(), min_characters, max_characters);
}

void preference_settings::set_number_of_characters(int count) {
  settings["NumberOfCharacters"] = count;
  save();
}

int preference_settings::get_current_music() {
  const property* current = member(settings, "CurrentMusic");
  // With no songs the upper limit below would be -1, under the lower one, which clamp does not
  // allow.
  if (current == nullptr || song_count() == 0) return 0;
  // A choice left from a larger archive falls back to the last song: 7 with five songs gives 4.
  return bounded_int(current->get_value(), 0, song_count() - 1);
}

void preference_settings::set_current_music(int position) {
  settings["CurrentMusic"] = position;
  save();
}

bool preference_settings::get_background_music() {
  const property* on = member(settings, "BackgroundMusic");
  return on != nullptr && on->get_bool(false);
}

void preference_settings::set_background_music(bool on) {
  settings["BackgroundMusic"] = on ? "1" : "0";
  save();
}

string preference_settings::song_name(int position) {
  if (position < 0 || position >= song_count()) return string();
  const string& file_name = song_names[song_order[position]];
  for (const property* entry : songs) {
    if (entry->name().to_string().compare_ci(file_name) != 0) continue;
    // The entry matches the file but holds no set of values to take a name from, so the file name
    // is used.
    if (entry->get_value().get_type() != var::type_propset) break;
    if (const property* name = member(entry->propset(), "name")) return name->get_string();
    break;
  }
  return file_name;
}

string preference_settings::song_path(int position) const {
  if (position < 0 || position >= song_count()) return string();
  return song_paths[song_order[position]];
}
