// action::context: where an action comes from, as a source value and the objects it came through.
#pragma once

#include "containers/smart_pointer_array.h"

namespace action {

class context : virtual public ::object {
public:
  // The source of a context made without one: bit 30 alone.
  static constexpr int64 source_default = 0x40000000;
  // What the command routing enables an item with when only a command handler answers for it.
  static constexpr int64 source_command_routing = int64{1} << 27;

  context() : context(source_default) {}
  // A 32-bit source is sign-extended.
  explicit context(int32 source) : context(static_cast<int64>(source)) {}
  explicit context(int64 source) : m_source(source) {}
  // The other's source and objects, each object held once more.
  context(const context& other) : ::object(), m_source(other.m_source), m_objecta(other.m_objecta) {}
  context& operator=(const context& other) {
    if (this != &other) {
      m_source = other.m_source;
      m_objecta = other.m_objecta;
    }
    return *this;
  }
  ~context() override = default;

  int64 get_source() const { return m_source; }
  void set_source(int32 source) { m_source = static_cast<int64>(source); }
  void set_source(int64 source) { m_source = source; }
  // The source bit or bits all set.
  bool is_source(int64 bits) const { return (m_source & bits) == bits; }

  // Appends a counted reference to the object.
  virtual void add(::object* source);
  // The first entry equal to the object; -1 when absent or when the object is null.
  virtual int find(const ::object* source) const;
  virtual bool has(const ::object* source) const { return find(source) >= 0; }

  const smart_pointer_array<::object>& objects() const { return m_objecta; }

private:
  int64 m_source;
  smart_pointer_array<::object> m_objecta;
};

}  // namespace action
