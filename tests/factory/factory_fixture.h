// Small classes the factory tests create, copy and count.
#pragma once

#include <stdexcept>
#include <typeinfo>

#include "containers/smart_pointer.h"
#include "object_model/factory.h"

namespace factory_fixture {

// Counts living fixture objects of the classes that raise it in their constructors and lower it in
// their destructors. It is shared by the whole test program, so tests compare it with a value
// taken at their start, not with zero. It is a plain int and must not be changed from several
// threads at once.
inline int g_alive = 0;

struct shape : virtual object {
  virtual int sides() const = 0;
};

struct triangle : shape {
  explicit triangle(quelm::application* app) : object(app) { ++g_alive; }
  // As object is a virtual base, the most derived class has to pass the source to it; shape cannot
  // do that on its behalf.
  triangle(const triangle& source) : object(source), shape(), label(source.label) { ++g_alive; }
  ~triangle() override { --g_alive; }
  // Copies the label alone. The object base is left as it is, and g_alive does not move because
  // nothing is created.
  triangle& operator=(const triangle& source) {
    label = source.label;
    return *this;
  }
  int sides() const override { return 3; }
  int label = 0;
};

struct square : shape {
  explicit square(quelm::application* app) : object(app) { ++g_alive; }
  square(const square& source) : object(source), shape() { ++g_alive; }
  ~square() override { --g_alive; }
  int sides() const override { return 4; }
};

// Made without an application (the default-creatable kinds).
struct buffer_like : virtual object {
  buffer_like() { ++g_alive; }
  buffer_like(const buffer_like& source) : object(source), bytes(source.bytes) { ++g_alive; }
  ~buffer_like() override { --g_alive; }
  int bytes = 0;
};

// Throws once the object base is built, so a factory has already taken an element when
// construction fails.
struct refuses : virtual object {
  explicit refuses(quelm::application* app) : object(app) { throw std::runtime_error("no"); }
};

// Classes used only with the process's default factory, one per test, since registrations
// there last for the process.
struct road_object : virtual object {
  explicit road_object(quelm::application* app) : object(app) { ++g_alive; }
  road_object(const road_object& source) : object(source), value(source.value) { ++g_alive; }
  ~road_object() override { --g_alive; }
  road_object& operator=(const road_object& source) {
    value = source.value;
    return *this;
  }
  int value = 0;
};
struct never_registered : virtual object {
  explicit never_registered(quelm::application* app) : object(app) {}
};
struct default_only : virtual object {
  default_only() = default;
};

inline id key_of(const std::type_info& info) { return get_type_record(info)->get_raw_id(); }

// Returns -1 when the factory has no allocator for T, so a check for 0 also proves that the pool
// exists.
template <class T>
int64 live(base_factory& factory) {
  factory_allocator* allocator = factory.find_allocator(key_of(typeid(T)));
  return allocator == nullptr ? -1 : allocator->live_count();
}

}  // namespace factory_fixture
