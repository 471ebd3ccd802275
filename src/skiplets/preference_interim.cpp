// The interim preference store: catalogue and defaults from the resources.
#include "skiplets/preference_interim.h"

#include <algorithm>
#include <vector>

#include "multithreading/thread.h"
#include "platform/resources/resources.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// Serves the catalogue and the settings from two JSON resources, both read in the constructor
// through one loader that drops a leading byte-order mark. The getters then answer from the
// settings in memory, adding some missing values as they go, and nothing is written back to disk.
// Characters are handed out either as the shared prototypes or as new copies of them.
string resource_text(unsigned id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "JSON");
  if (found == nullptr) return string();
  const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  const DWORD size = SizeofResource(nullptr, found);
  if (data == nullptr) return string();
  if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF) {
    return string(data + 3, static_cast<strsize>(size - 3));
  }
  return string(data, static_cast<strsize>(size));
}

}  // namespace

preference::preference(quelm::application* owner) : object(owner) {
  try {
    const string defaults = resource_text(124);
    const char* cursor = defaults.c_str();
    settings.parse_json(cursor, cursor + defaults.get_length());
  } catch (...) {
    // Drops whatever was read before the failure, so the getters fall back to their own defaults
    // instead of half a text.
    settings.remove_all();
  }
  // Kept apart from the settings' block so that a bad catalogue does not cost the settings.
  // Prototypes stored before a failure stay in the catalogue.
  try {
    const string text = resource_text(123);
    const char* cursor = text.c_str();
    var list;
    list.parse_json(cursor, cursor + text.get_length());
    var_array& entries = list.vara();
    for (int i = 0; i < entries.get_count(); ++i) {
      smart_pointer<character> c(adopt_new(new character(owner)));
      c->load(entries.element_at(i).propset());
      c->bind_frames();
      catalogue[c->name] = c;
    }
  } catch (...) {
  }
}

preference::~preference() = default;

bool preference::is_active(const char* name) {
  // A character without a stored flag counts as switched on.
  property& p = settings["character"].propset()[name].propset()["Active"];
  return p.is_new() ? true : p.get_bool(false);
}

smart_pointer_array<character> preference::active_characters() {
  std::vector<character*> found;
  for (auto* a : catalogue) {
    if (a->m_element2.is_set() && is_active(a->m_element1)) found.push_back(a->m_element2.get());
  }
  std::sort(found.begin(), found.end(), [](character* l, character* r) { return l->name.compare_ci(r->name) < 0; });
  smart_pointer_array<character> out;
  for (character* c : found) out.add(c);
  return out;
}

smart_pointer<character> preference::create_character(const char* name) {
  smart_pointer<character> prototype;
  if (!catalogue.lookup(name, prototype) || prototype.is_null()) return {};
  return smart_pointer<character>(adopt_new(new character(*prototype)));
}

int preference::get_velocity(const char* name) {
  property& p = settings["character"].propset()[name].propset()["velocity"];
  // The default goes into the settings in memory; the clamp below then limits stored values, so 15
  // is answered as 10.
  if (p.is_new()) p = 5;
  return std::clamp(p.int32(5), 0, 10);
}

float preference::velocity_factor(const char* name) {
  const float v = static_cast<float>(get_velocity(name));
  const string n(name);
  // With the default velocity of 5 these two get 50.
  if (n == "Stars" || n == "Galaxy") return v * 10.0f;
  return v;
}

int preference::get_number_of_characters() {
  property& p = settings["NumberOfCharacters"];
  if (p.is_new()) p = 20;
  // A stored 0 is answered as 1 and a stored 50 as 20.
  return std::clamp(p.int32(20), 1, 20);
}

int preference::get_current_music() { return settings["CurrentMusic"].int32(0); }

bool preference::get_background_music() { return settings["BackgroundMusic"].get_bool(false); }

// The empty pointer says that no thread was started.
smart_pointer<::thread> fork_music_thread(app*, int) { return {}; }
