// The preference store's catalogue (see preference.h); the settings are preference_settings.
#include "skiplets/preference.h"

#include <cstring>
#include <utility>
#include <vector>

#include "containers/sort.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// The catalogue's prototypes (the active ones only, when asked) in the order of compare, sorted
// with the framework's quick sort.
smart_pointer_array<character> sorted(const preference::catalogue_map& catalogue, bool active_only,
                                      preference& store, int (*compare)(const character& a, const character& b)) {
  // Plain pointers are sorted, so a swap moves no character; the catalogue keeps the prototypes
  // alive meanwhile.
  std::vector<character*> list;
  for (const auto* entry : catalogue) {
    character* c = entry->m_element2.get();
    if (c == nullptr || (active_only && !store.is_active(c->name.c_str()))) continue;
    list.push_back(c);
  }
  sorting::quick_sort(
      static_cast<int>(list.size()),
      [&](int a, int b) { return compare(*list[static_cast<std::size_t>(a)], *list[static_cast<std::size_t>(b)]); },
      [&](int a, int b) { std::swap(list[static_cast<std::size_t>(a)], list[static_cast<std::size_t>(b)]); });
  smart_pointer_array<character> out;
  for (character* c : list) out.add(c);
  return out;
}

}  // namespace

// The application must exist with its song names and paths filled in, because the settings base
// orders the songs before this body runs. The catalogue comes last; a missing or unreadable
// resource leaves it empty.
preference::preference(app* owner_app)
    : object(owner_app), preference_settings(owner_app->song_names, owner_app->song_paths), owner(owner_app) {
  const string text = resource_text(catalogue_resource_id);
  var entries;
  try {
    const char* cursor = text.c_str();
    // The end given to the reader is the last character itself, not one past it, so an empty text
    // has to be kept out: its end would lie before its start.
    if (!text.is_empty()) entries.parse_json(cursor, cursor + text.get_length() - 1);
  } catch (...) {
    entries.unset();
  }
  if (entries.get_type() != var::type_vara) return;
  var_array& list = entries.vara();
  for (int i = 0; i < list.get_count(); ++i) {
    if (list[i].get_type() != var::type_propset) continue;
    smart_pointer<character> prototype(adopt_new(new character(owner_app)));
    prototype->load(list[i].propset());
    prototype->bind_frames();
    // When two entries share a name, the later one replaces the earlier.
    catalogue[prototype->name] = prototype;
  }
}

preference::~preference() = default;

smart_pointer_array<character> preference::active_characters() {
  return sorted(catalogue, true, *this,
                [](const character& a, const character& b) { return a.name.compare_ci_crt(b.name.c_str()); });
}

smart_pointer_array<character> preference::characters_by_friendly_order() {
  return sorted(catalogue, false, *this, [](const character& a, const character& b) {
    return a.friendly_order > b.friendly_order ? 1 : a.friendly_order < b.friendly_order ? -1 : 0;
  });
}

smart_pointer<character> preference::create_character(const char* name) {
  smart_pointer<character> prototype;
  if (name == nullptr || !catalogue.lookup(string(name), prototype) || prototype.is_null()) return nullptr;
  return smart_pointer<character>(adopt_new(new character(*prototype)));
}

float preference::velocity_factor(const char* name) {
  // The speed is already within 0 to 10 here. With the first-use defaults Speedy gets 10 * 2 = 20,
  // プリンケット2 gets 2 * 0.5 = 1 and Galaxy 5 * 0.01 = 0.05. Names must match in letter case too; a
  // null name counts as the empty one and keeps its velocity unscaled.
  const float v = static_cast<float>(get_velocity(name));
  const char* text = name != nullptr ? name : "";
  if (std::strcmp(text, "Speedy") == 0) return v * 2.0f;
  if (std::strcmp(text, "Galaxy") == 0 || std::strcmp(text, "Stars") == 0) return v * 0.01f;
  if (std::strcmp(text, "プリンケット2") == 0 || std::strcmp(text, "プリンケット") == 0) return v * 0.5f;
  return v;
}
