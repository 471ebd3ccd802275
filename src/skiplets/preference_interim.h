// Until the preference store lands: the catalogue (resource 123) and the default settings
// (resource 124), read-only, with the store's reading operations.
#pragma once

#include "containers/map.h"
#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "object_model/object.h"
#include "text/string.h"
#include "values/property_set.h"

class character;
class thread;
class app;

class preference : virtual public object {
public:
  explicit preference(quelm::application* app);
  ~preference() override;

  smart_pointer_array<character> active_characters();
  smart_pointer<character> create_character(const char* name);
  float velocity_factor(const char* name);
  int get_velocity(const char* name);
  bool is_active(const char* name);
  int get_number_of_characters();
  int get_current_music();
  bool get_background_music();

  map<string, const string&, smart_pointer<character>, const smart_pointer<character>&> catalogue;
  property_set settings;
};

// No music until the music thread lands.
smart_pointer<::thread> fork_music_thread(app* owner, int position);
