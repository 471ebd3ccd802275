// The preference file reader, as the saver starts with it: any bytes in the file's place give
// either the file's values or the defaults, every value the saver asks for lies in its range, and
// the settings write back as JSON that reads again.
#include <cstddef>
#include <cstdint>

#include "skiplets/preference_settings.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

const string_array<>& archive_songs() {
  static const string_array<> names = [] {
    string_array<> n;
    for (const char* name : {"song.mp3", "plinket.mp3", "baby.mp3", "flapping.mp3"}) n.add(name);
    return n;
  }();
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  preference_settings p(reinterpret_cast<const char*>(data), static_cast<strsize>(size), archive_songs(),
                        archive_songs());
  const int characters = p.get_number_of_characters();
  require(characters >= min_characters && characters <= max_characters);
  for (const char* name : {"Speedy", "プリンケット2", "Stars", "月", "Duck", "", "character"}) {
    const int velocity = p.get_velocity(name);
    require(velocity >= min_velocity && velocity <= max_velocity);
    p.is_active(name);
  }
  const int music = p.get_current_music();
  require(music >= 0 && music < p.song_count());
  require(!p.song_path(music).is_empty());
  p.get_background_music();
  // What a change would write reads back as a JSON object.
  const string written = p.settings.get_json();
  property_set back;
  require(preference_settings::read_settings(back, written.c_str(), written.get_length()));
  return 0;
}
