// Arrays of pointers: raw_ref_array and ref_array leave the pointees alone, ptr_array owns them.
#pragma once

#include "containers/comparable_array.h"

template <class TYPE>
using pointer_array_base =
    comparable_array<TYPE, TYPE, comparable_eq_array<TYPE, TYPE, raw_array<TYPE, TYPE, allocator::zero>>>;

// TYPE is the pointer type.
template <class TYPE, class BASE_ARRAY = pointer_array_base<TYPE>>
class raw_ref_array : public BASE_ARRAY {
  static_assert(std::is_pointer_v<TYPE>, "raw_ref_array holds pointers");

public:
  raw_ref_array() = default;
  raw_ref_array(const raw_ref_array& a) : object(), BASE_ARRAY(a) {}
  raw_ref_array(raw_ref_array&& a) noexcept : object(), BASE_ARRAY(std::move(a)) {}
  raw_ref_array& operator=(const raw_ref_array& a) {
    BASE_ARRAY::operator=(a);
    return *this;
  }
  raw_ref_array& operator=(raw_ref_array&& a) {
    BASE_ARRAY::operator=(std::move(a));
    return *this;
  }
};

// Pointers to TYPE that the array does not own.
template <class TYPE, class BASE_ARRAY = raw_ref_array<TYPE*>>
class ref_array : public BASE_ARRAY {
public:
  ref_array() = default;
  ref_array(const ref_array& a) : object(), BASE_ARRAY(a) {}
  ref_array(ref_array&& a) noexcept : object(), BASE_ARRAY(std::move(a)) {}
  ref_array& operator=(const ref_array& a) {
    BASE_ARRAY::operator=(a);
    return *this;
  }
  ref_array& operator=(ref_array&& a) {
    BASE_ARRAY::operator=(std::move(a));
    return *this;
  }
};

// Pointers to TYPE that the array owns: destruction deletes every non-null one in index order.
// Removal and resizing drop pointers without deleting them.
template <class TYPE, class BASE_ARRAY = ref_array<TYPE>>
class ptr_array : public BASE_ARRAY {
public:
  ptr_array() = default;
  // Copying would make two owners of each pointee.
  ptr_array(const ptr_array&) = delete;
  ptr_array& operator=(const ptr_array&) = delete;
  ptr_array(ptr_array&& a) noexcept : object(), BASE_ARRAY(std::move(a)) {}
  ptr_array& operator=(ptr_array&& a) = delete;

  ~ptr_array() override {
    TYPE** p = this->get_data();
    for (int i = 0; i < this->get_size(); ++i) {
      if (p[i] == nullptr) continue;
      try {
        delete p[i];
      } catch (...) {
        // One failing deletion must not keep the others alive.
      }
    }
    this->remove_all();
  }
};
