// The user's settings and the song list of the saver: the preference file (or the defaults
// resource) read once, rewritten whole after every change, with every value read back in range;
// and the display order of the archive's songs.
#pragma once

#include "containers/numeric_array.h"
#include "containers/string_array.h"
#include "text/string.h"
#include "values/property_set.h"

// Resource ids of the saver's JSON texts (resource type "JSON").
constexpr unsigned catalogue_resource_id = 123;
constexpr unsigned default_preferences_resource_id = 124;
constexpr unsigned song_list_resource_id = 125;

// Limits of the values the settings dialog offers.
constexpr int min_characters = 1;
constexpr int max_characters = 20;
constexpr int min_velocity = 0;
constexpr int max_velocity = 10;

class preference_settings {
public:
  // Reads the preference file (the defaults resource when there is none or it does not read as
  // a JSON object) and the song list, and orders the archive's songs (file names and paths of
  // the archive, parallel, in listing order).
  preference_settings(const string_array<>& song_names, const string_array<>& song_paths);
  // The same over a given text in the file's place (what the file reader makes of any bytes).
  preference_settings(const char* file_text, strsize length, const string_array<>& song_names,
                      const string_array<>& song_paths);
  virtual ~preference_settings() = default;

  // The file: "config/skiplet/preference.json" in the framework's per-user system folder.
  static string file_path();
  // The text of a JSON resource in the user-interface language, without a byte-order mark;
  // empty when there is none.
  static string resource_text(unsigned id);
  // Parses a preference text (a leading byte-order mark dropped) as one JSON object into an
  // emptied set. A text that is not one (truncated, corrupt, another kind of value) leaves the
  // set empty and answers false; nothing is thrown.
  static bool read_settings(property_set& settings, const char* text, strsize length);
  // For each display position, the index of its song in the archive's lists: the songs the list
  // names by "order" (file names compared without regard to case; a name the archive lacks takes
  // no position, and no archive song takes two), then the archive's songs the list does not name,
  // in listing order. Every entry is a valid index; each archive song appears once.
  static numeric_array<int> order_songs(const property_set& songs, const string_array<>& song_names);

  // Writes the settings to the file through a temporary and a rename; false when that failed
  // (the file is then as it was, the settings keep the change).
  bool save();

  int get_velocity(const char* name);
  void set_velocity(const char* name, int velocity);
  bool is_active(const char* name);
  void set_active(const char* name, bool active);
  int get_number_of_characters();
  void set_number_of_characters(int count);
  // The chosen song's display position, within 0 .. song_count() - 1 (0 with no songs).
  int get_current_music();
  void set_current_music(int position);
  bool get_background_music();
  void set_background_music(bool on);

  int song_count() const { return song_order.get_count(); }
  // The song list's display name of the song at a position (its file name when the list does not
  // name it; empty outside the songs).
  string song_name(int position);
  // The archive path of the song at a position; empty outside the songs.
  string song_path(int position) const;

  // Whether the file existed at the start but did not read (the defaults are used; the file is
  // kept until the first change rewrites it).
  bool file_unreadable = false;

  property_set settings;
  property_set songs;
  numeric_array<int> song_order;
  string_array<> song_names;
  string_array<> song_paths;

private:
  // Reads the file's text (the defaults when there is none or it does not read) and the songs.
  void read(const string* file_text);
  property_set& character_settings(const char* name);
};
