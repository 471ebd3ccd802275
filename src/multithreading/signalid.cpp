// Registered command keys.
#include "multithreading/signalid.h"

#include "multithreading/signal.h"

signalid* signalid_array::get(const signalid* key) {
  if (key == nullptr) return nullptr;
  single_lock lock(get_signal_mutex());
  for (int i = 0; i < get_size(); ++i) {
    signalid* registered = get_data()[i].get();
    if (registered != nullptr && registered->is_same(key)) return registered;
  }
  return add(const_cast<signalid*>(key)->clone()).get();
}
