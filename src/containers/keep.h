// Scoped guards: keep<bool> holds a flag at true while it lives; restore<T> sets a variable back
// to a remembered value on request.
#pragma once

#include <cstddef>

#include "containers/container_errors.h"
#include "object_model/memory/allocation.h"

template <class T>
class keep;

template <>
class keep<bool> {
public:
  // A null flag makes every operation of the guard do nothing.
  keep(bool* flag, bool restore_value) : m_held(true), m_restore(restore_value), m_flag(flag), m_holding(false) {
    set_again();
  }
  keep(const keep&) = delete;
  keep& operator=(const keep&) = delete;
  // Writes the restore value back unless restore() already did.
  virtual ~keep() {
    if (m_holding && m_flag != nullptr) {
      *m_flag = m_restore;
      m_holding = false;
    }
  }

  void set_again() {
    if (m_flag == nullptr) return;
    *m_flag = m_held;
    m_holding = true;
  }
  void restore() {
    if (m_flag == nullptr) return;
    *m_flag = m_restore;
    m_holding = false;
  }
  bool is_holding() const { return m_holding; }

  static void* operator new(std::size_t size) { return container_error::checked(memory_alloc(size)); }
  static void operator delete(void* block) noexcept { memory_free(block); }

private:
  bool m_held;
  bool m_restore;
  bool* m_flag;
  bool m_holding;
};

template <class T>
class restore {
public:
  // Remembers the target and a copy of the value; writes nothing yet.
  restore(T* target, const T& value) : m_target(target), m_saved(value) {}
  virtual ~restore() = default;

  T& apply() {
    *m_target = m_saved;
    return *m_target;
  }

  static void* operator new(std::size_t size) { return container_error::checked(memory_alloc(size)); }
  static void operator delete(void* block) noexcept { memory_free(block); }

private:
  T* m_target;
  T m_saved;
};
