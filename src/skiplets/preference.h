// The preference store: the character catalogue (one prototype character per entry, linked to its
// frames), the user's settings and the song list (preference_settings), as the views, the
// settings dialog and the music thread ask for them.
#pragma once

#include "containers/map.h"
#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "object_model/object.h"
#include "skiplets/preference_settings.h"
#include "text/string.h"

class app;
class character;

class preference : virtual public object, public preference_settings {
public:
  using catalogue_map = map<string, const string&, smart_pointer<character>, const smart_pointer<character>&>;

  // Reads the settings and the song list over the application's songs, then the catalogue,
  // each prototype bound to the application's frames.
  explicit preference(app* owner);
  ~preference() override;

  // The switched-on prototypes (shared, not copied), by name without regard to case.
  smart_pointer_array<character> active_characters();
  // Every prototype by "FriendlyOrder".
  smart_pointer_array<character> characters_by_friendly_order();
  // A new character copied from the name's prototype; null when the catalogue lacks the name.
  smart_pointer<character> create_character(const char* name);
  // The name's velocity times its multiplier: Speedy 2, Galaxy and Stars 0.01, プリンケット2 and
  // プリンケット 0.5, any other name 1.
  float velocity_factor(const char* name);

  app* owner = nullptr;
  catalogue_map catalogue;
};
