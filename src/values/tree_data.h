// Shareable data objects of the data namespace: simple data, data with listeners, the item a tree
// node shows, the simple text-and-image item, listeners and data containers.
#pragma once

#include "containers/array.h"
#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "text/string.h"

namespace data {

class tree;
class tree_item;
class listener;

class simple_data : virtual public object {
public:
  simple_data() = default;
  ~simple_data() override = default;
  // Hook for derived data; does nothing here.
  virtual void on_data_hook(void* argument);
};

// Data that knows who listens to it and tells them when it goes away: at destruction every
// listener of a copy of the list, in list order, forgets the data and is notified with it and 0.
class data : virtual public simple_data {
public:
  data() = default;
  data(const data&) = delete;
  data& operator=(const data&) = delete;
  ~data() override;

  void add_listener(listener* l);
  // Takes the listener off the list only (the listener keeps its own array).
  void remove_listener(listener* l);
  int get_listener_count() const { return m_listeners.get_size(); }
  // Calls every listener's notification with this data and the code, in list order.
  void notify_listeners(void* code);

private:
  raw_array<listener*> m_listeners;
};

// What a tree node shows.
class item : virtual public simple_data {
public:
  item() = default;
  ~item() override = default;

  virtual void get_text(string& text, tree* t);
  virtual int get_image(tree* t);
  virtual int get_item_value(tree* t);
  virtual void on_expand(void* argument, tree_item* node);
};

// The user-interface object a simple item asks for its state when choosing its image.
class item_owner : virtual public object {
public:
  ~item_owner() override = default;
  virtual bool test_item_state(const item* asking) const;
};

class simple_item : public item {
public:
  simple_item() = default;
  explicit simple_item(const string& text, int image = -1, int second_image = -1)
      : m_text(text), m_image(image), m_second_image(second_image) {}

  void get_text(string& text, tree* t) override;
  // The second image when the owner's state test answers true, else the first.
  int get_image(tree* t) override;

  item_owner* m_owner = nullptr;
  string m_text;
  int m_image = -1;
  int m_second_image = -1;
};

class listener : virtual public object {
public:
  listener() = default;
  listener(const listener&) = delete;
  listener& operator=(const listener&) = delete;
  ~listener() override;

  virtual void on_data_notify(data* source, void* argument);

  // Starts listening to the data (once).
  void listen_to(data* d);
  // Stops listening to the data, or with null to every data; true.
  bool stop_listening(data* d = nullptr);
  int get_data_count() const { return m_data.get_size(); }

private:
  friend class data;
  // The data went away: forget it without calling back.
  void forget(data* d);

  raw_array<data*> m_data;
};

class data_container_base : virtual public object {
public:
  ~data_container_base() override = default;

protected:
  raw_array<object*> m_references;
};

class data_container : virtual public object {
public:
  data_container() = default;
  ~data_container() override;

  // Keeps the new reference and releases the old one; true (also when nothing changes).
  virtual bool set_data(simple_data* d);
  // Whether the held data's own mutex is taken.
  virtual bool is_data_locked();
  virtual void on_container_hook();

  simple_data* get_data() const { return m_data.get(); }

protected:
  smart_pointer<simple_data> m_data;
};

}  // namespace data
