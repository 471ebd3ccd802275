// Command and update-UI tables.
#include "multithreading/dispatch.h"

// Searches the table in two ways: collect asks each key whether it accepts a probe, while find
// looks for one registered key object. get_signal_item builds on find and adds an entry when it
// misses. It holds the signal mutex itself, whereas collect and find take no lock.
bool dispatch::handler_item_array::contains(const id& value) const {
  single_lock lock(get_signal_mutex());
  for (int i = 0; i < get_size(); ++i) {
    const handler_item_base* item = get_data()[i].get();
    if (item != nullptr && item->get_handler_item_value() == value) return true;
  }
  return false;
}

void dispatch::signal_item_array::collect(const signalid* probe, signal_item_ptr_array& output) const {
  for (int i = 0; i < get_size(); ++i) {
    signal_item* item = get_data()[i].get();
    if (item == nullptr || item->m_psignalid.is_null() || !item->m_psignalid->matches(probe)) continue;
    // A command accepted by an id key and by a range key still reaches each entry once.
    if (output.contains(item)) continue;
    output.add(item);
  }
}

dispatch::signal_item* dispatch::signal_item_array::find(const signalid* registered_key) const {
  for (int i = 0; i < get_size(); ++i) {
    signal_item* item = get_data()[i].get();
    // Keys are compared by address, so an equal but separate key object finds nothing.
    if (item != nullptr && item->m_psignalid.get() == registered_key) return item;
  }
  return nullptr;
}

dispatch::signal_item* dispatch::get_signal_item(signalid* registered_key) {
  if (registered_key == nullptr) return nullptr;
  // Held from the search through the add, so two threads cannot both miss the same key and add two
  // entries.
  single_lock lock(get_signal_mutex());
  signal_item* item = m_signal_itema.find(registered_key);
  if (item != nullptr) return item;
  item = adopt_new(new signal_item(registered_key, adopt_new(new ::signal(get_app()))));
  m_signal_itema.add(item);
  return item;
}
