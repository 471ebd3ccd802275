// The growable array of counted handles: one reference per occupied slot; `ptra` holds objects.
#pragma once

#include <typeinfo>

#include "containers/array.h"
#include "containers/container_errors.h"
#include "containers/smart_pointer.h"

template <class T>
class smart_pointer_array : public array<smart_pointer<T>, const smart_pointer<T>&, allocator::def> {
  using base = array<smart_pointer<T>, const smart_pointer<T>&, allocator::def>;

public:
  using slot = smart_pointer<T>;

  smart_pointer_array() = default;
  // An empty array bound to its owner application (objects made by `add_new_created` use it).
  explicit smart_pointer_array(quelm::application* app) : object(app) {}
  // A fresh object part; only the slots are copied, each with its own reference.
  smart_pointer_array(const smart_pointer_array& other) : object(), base() { this->copy(other); }
  smart_pointer_array(smart_pointer_array&& other) noexcept : object(), base(std::move(other)) {}
  ~smart_pointer_array() override = default;

  // Releases every slot, then adds the other's slots one by one.
  smart_pointer_array& operator=(const smart_pointer_array& other) {
    if (&other == this) return *this;
    this->remove_all();
    const int count = other.get_size();
    for (int i = 0; i < count; ++i) add(other.get_data()[i]);
    return *this;
  }
  smart_pointer_array& operator=(smart_pointer_array&& other) noexcept {
    base::operator=(std::move(other));
    return *this;
  }

  slot& first() { return this->element_at(0); }
  const slot& first() const { return this->element_at(0); }

  // Grows by one and holds the object (or the handle's object) in the new last slot.
  slot& add(T* p) {
    this->set_size(this->get_size() + 1);
    slot& last = *this->last_ptr();
    last = p;
    return last;
  }
  slot& add(const slot& handle) { return add(handle.get()); }
  // Grows by one and returns the new, empty last slot.
  slot& add_new() {
    this->set_size(this->get_size() + 1);
    return *this->last_ptr();
  }
  // Grows by one and makes a new T there through the owner application's factory; the slot
  // stays empty when nothing could be made.
  slot& add_new_created() {
    slot& last = add_new();
    object* made = factory_alloc_for_app(this->get_app(), typeid(T));
    if (made != nullptr) {
      T* p = dynamic_cast<T*>(made);
      if (p != nullptr) {
        last = p;
      } else {
        made->add_ref();
        made->release();
      }
    }
    return last;
  }

  int insert_at(int i, const slot& handle) { return base::insert_at(i, handle); }
  int insert_at(int i, T* p) { return base::insert_at(i, slot(p)); }

  // Removes the one slot; outside 0 .. size - 1 is invalid.
  int remove_at(int i) {
    if (i < 0 || i >= this->get_size()) container_error::invalid_argument(this->get_app());
    return base::remove_at(i, 1);
  }
  // Removes every slot that holds p; how many went.
  int remove(const T* p) {
    int removed = 0;
    for (int i = 0; i < this->get_size();) {
      if (this->get_data()[i].get() == p) {
        remove_at(i);
        ++removed;
      } else {
        ++i;
      }
    }
    return removed;
  }
  // Exchanges two slots; an object held by both never drops to zero meanwhile.
  void swap(int i, int j) {
    if (i == j) return;
    slot keep(this->get_data()[i]);
    this->get_data()[i] = this->get_data()[j];
    this->get_data()[j] = keep;
  }

  // The index of the first slot holding p, or -1.
  int find_first(const T* p) const {
    for (int i = 0; i < this->get_size(); ++i)
      if (this->get_data()[i].get() == p) return i;
    return -1;
  }
  bool contains(const T* p) const { return find_first(p) >= 0; }
};

// Objects of any class.
class ptra : public smart_pointer_array<object> {
public:
  ptra() = default;
  explicit ptra(quelm::application* app) : object(app) {}
  ptra(const ptra& other) : object(), smart_pointer_array<object>(other) {}
  ptra& operator=(const ptra& other) {
    smart_pointer_array<object>::operator=(other);
    return *this;
  }
};
