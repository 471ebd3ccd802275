// Maps whose values are held references.
#pragma once

#include "containers/map.h"
#include "containers/smart_pointer.h"

// Destroying an association releases the held object.
template <class KEY, class ARG_KEY, class T>
class map_to_smart_pointer : virtual public map<KEY, ARG_KEY, smart_pointer<T>, const smart_pointer<T>&> {
  using base = map<KEY, ARG_KEY, smart_pointer<T>, const smart_pointer<T>&>;

public:
  // Virtual bases are built by the most derived class, so object and the map are both named here;
  // a class derived from this one must name them itself, or its map never sees the block_size
  // passed here.
  explicit map_to_smart_pointer(int block_size = 10) : object(), base(block_size) {}
  // The object part starts fresh; only the map part is copied.
  map_to_smart_pointer(const map_to_smart_pointer& other) : object(), base(other) {}
  map_to_smart_pointer(map_to_smart_pointer&& other) noexcept : object(), base(std::move(other)) {}
  map_to_smart_pointer& operator=(const map_to_smart_pointer& other) {
    base::operator=(other);
    return *this;
  }
  map_to_smart_pointer& operator=(map_to_smart_pointer&& other) noexcept {
    base::operator=(std::move(other));
    return *this;
  }
};
