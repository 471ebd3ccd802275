// Data objects with listeners, tree node items, simple items and data containers.
#include "values/tree_data.h"

#include "multithreading/mutex.h"

namespace data {

namespace {

template <class T>
int find_pointer(const raw_array<T*>& a, const T* p) {
  for (int i = 0; i < a.get_size(); ++i)
    if (a.element_at(i) == p) return i;
  return -1;
}

}  // namespace

void simple_data::on_data_hook(void*) {}

data::~data() {
  // The list is copied first, so a listener that stops listening while it is told changes
  // only the original; each one forgets this data before it hears of it, and never reaches
  // back into the data once it is gone.
  const raw_array<listener*> copy(m_listeners);
  m_listeners.remove_all();
  for (int i = 0; i < copy.get_size(); ++i) {
    listener* l = copy.element_at(i);
    if (l == nullptr) continue;
    l->forget(this);
    l->on_data_notify(this, nullptr);
  }
}

void data::notify_listeners(void* code) {
  const raw_array<listener*> copy(m_listeners);
  for (int i = 0; i < copy.get_size(); ++i) {
    if (listener* l = copy.element_at(i)) l->on_data_notify(this, code);
  }
}

void data::add_listener(listener* l) {
  if (l == nullptr || find_pointer(m_listeners, l) >= 0) return;
  m_listeners.add(l);
}

void data::remove_listener(listener* l) {
  const int i = find_pointer(m_listeners, l);
  if (i >= 0) m_listeners.remove_at(i);
}

void item::get_text(string& text, tree*) { text = string(); }
int item::get_image(tree*) { return -1; }
int item::get_item_value(tree*) { return 0; }
void item::on_expand(void*, tree_item*) {}

bool item_owner::test_item_state(const item*) const { return false; }

void simple_item::get_text(string& text, tree*) { text = m_text; }

int simple_item::get_image(tree*) {
  if (m_owner != nullptr && m_owner->test_item_state(this)) return m_second_image;
  return m_image;
}

listener::~listener() { stop_listening(nullptr); }

void listener::on_data_notify(data*, void*) {}

void listener::listen_to(data* d) {
  if (d == nullptr || find_pointer(m_data, d) >= 0) return;
  m_data.add(d);
  d->add_listener(this);
}

bool listener::stop_listening(data* d) {
  if (d != nullptr) {
    d->remove_listener(this);
    const int i = find_pointer(m_data, d);
    if (i >= 0) m_data.remove_at(i);
    return true;
  }
  while (m_data.get_size() > 0) {
    data* last = m_data.element_at(m_data.get_size() - 1);
    m_data.remove_at(m_data.get_size() - 1);
    if (last != nullptr) last->remove_listener(this);
  }
  return true;
}

void listener::forget(data* d) {
  const int i = find_pointer(m_data, d);
  if (i >= 0) m_data.remove_at(i);
}

data_container::~data_container() { m_data = nullptr; }

bool data_container::set_data(simple_data* d) {
  m_data = d;
  return true;
}

bool data_container::is_data_locked() {
  if (m_data.is_null()) return false;
  ::mutex* m = m_data->get_mutex();
  return m != nullptr && m->is_locked();
}

void data_container::on_container_hook() {}

}  // namespace data
