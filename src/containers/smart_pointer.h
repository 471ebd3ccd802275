// Counted handles on framework objects: `smart_pointer<T>`, the creation helpers `adopt_new`
// and `delete_and_null`, and `add_ref`.
#pragma once

#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "object_model/object.h"

class critical_section;

// Creation through the factory of the context object's application: the object made for T's
// type record, or null when nothing is registered. Defined with the factory.
object* factory_alloc_for(const object* context, const std::type_info& info);
// The same for an application named directly (null stands for no application).
object* factory_alloc_for_app(quelm::application* app, const std::type_info& info);
// The owner application to build an exception with when `copy_value` cannot make its object.
[[noreturn]] void throw_object_allocation_failure(quelm::application* app);

// Tag for the allocating constructor: `smart_pointer<T> p(alloc_from, context)`.
struct alloc_from_t {
  explicit alloc_from_t() = default;
};
inline constexpr alloc_from_t alloc_from{};

namespace smart_pointer_detail {

template <class T>
object* as_object(T* p) noexcept {
  return static_cast<object*>(p);
}

template <class C>
const object* context_object(const C& context) noexcept {
  if constexpr (std::is_pointer_v<C>) {
    return context == nullptr ? nullptr : static_cast<const object*>(context);
  } else {
    const auto* p = context.get();
    return p == nullptr ? nullptr : static_cast<const object*>(p);
  }
}

}  // namespace smart_pointer_detail

template <class T>
class smart_pointer {
public:
  using element_type = T;

  smart_pointer() noexcept : m_p(nullptr) {}
  smart_pointer(std::nullptr_t) noexcept : m_p(nullptr) {}
  smart_pointer(T* p) : m_p(nullptr) {
    if (p != nullptr) smart_pointer_detail::as_object(p)->add_ref();
    m_p = p;
  }
  // Holds the object only when it is a T.
  template <class O>
    requires(std::is_same_v<O, object> && !std::is_same_v<T, object>)
  explicit smart_pointer(O* p) : smart_pointer(p == nullptr ? nullptr : dynamic_cast<T*>(p)) {}
  smart_pointer(const smart_pointer& other) : smart_pointer(other.m_p) {}
  smart_pointer(smart_pointer&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  template <class D>
    requires(std::is_base_of_v<T, D> && !std::is_same_v<T, D>)
  smart_pointer(const smart_pointer<D>& other) : smart_pointer(static_cast<T*>(other.get())) {}
  template <class D>
    requires(std::is_base_of_v<T, D> && !std::is_same_v<T, D>)
  smart_pointer(smart_pointer<D>&& other) noexcept : m_p(other.detach()) {}
  template <class C>
  smart_pointer(alloc_from_t, const C& context) : m_p(nullptr) {
    alloc(context);
  }

  ~smart_pointer() { release(); }

  smart_pointer& operator=(T* p) {
    if (p == m_p) return *this;
    T* old = m_p;
    if (p != nullptr) smart_pointer_detail::as_object(p)->add_ref();
    m_p = p;
    // The handle shows the new object before the old one's release may run destructors.
    if (old != nullptr) release_object(old);
    return *this;
  }
  smart_pointer& operator=(std::nullptr_t) noexcept {
    release();
    return *this;
  }
  smart_pointer& operator=(const smart_pointer& other) { return *this = other.m_p; }
  smart_pointer& operator=(smart_pointer&& other) noexcept {
    if (&other == this) return *this;
    T* old = m_p;
    m_p = other.m_p;
    other.m_p = nullptr;
    if (old != nullptr) release_object(old);
    return *this;
  }
  template <class D>
    requires(std::is_base_of_v<T, D> && !std::is_same_v<T, D>)
  smart_pointer& operator=(D* p) {
    return *this = static_cast<T*>(p);
  }
  template <class D>
    requires(std::is_base_of_v<T, D> && !std::is_same_v<T, D>)
  smart_pointer& operator=(const smart_pointer<D>& other) {
    return *this = static_cast<T*>(other.get());
  }

  // Drops the reference; the object's new count, or -1 when the handle was empty or the
  // object's release threw.
  int64 release() noexcept {
    T* p = m_p;
    if (p == nullptr) return -1;
    m_p = nullptr;
    return release_object(p);
  }
  // Hands the reference to the caller.
  T* detach() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

  T* get() const noexcept { return m_p; }
  T* m_get() const noexcept { return m_p; }
  operator T*() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  bool is_null() const noexcept { return m_p == nullptr; }
  bool is_set() const noexcept { return m_p != nullptr; }

  // An empty handle equals no pointer value, not even a null one; the null literal tests
  // emptiness.
  // A pointer to T (or to a class derived from T) equals the handle only when it is the
  // held pointer. A pointer to a base of T designates the held object when it casts to it,
  // or when it is the held object's part of that base. Templates take the pointer as it
  // is, so the handle's conversion to T* never competes.
  template <class P>
    requires(std::is_convertible_v<P*, const T*> ||
             (std::is_base_of_v<std::remove_cv_t<P>, T> && !std::is_same_v<std::remove_cv_t<P>, T>))
  bool operator==(P* p) const noexcept {
    if (m_p == nullptr || p == nullptr) return false;
    if constexpr (std::is_convertible_v<P*, const T*>) {
      return static_cast<const T*>(p) == m_p;
    } else {
      if constexpr (std::is_polymorphic_v<P>) {
        const T* cast = dynamic_cast<const T*>(p);
        if (cast != nullptr) return cast == m_p;
      }
      return static_cast<const P*>(m_p) == p;
    }
  }
  bool operator==(std::nullptr_t) const noexcept { return m_p == nullptr; }
  bool operator==(const smart_pointer& other) const noexcept { return m_p == other.m_p; }

  // The held object as a U by run-time type test; adds no reference.
  template <class U>
  U* cast() const noexcept {
    return m_p == nullptr ? nullptr : dynamic_cast<U*>(m_p);
  }

  // Replaces the held object by a new T made by the factory of the context's application;
  // an empty context changes nothing. The handle ends empty when nothing could be made.
  template <class C>
  smart_pointer& alloc(const C& context) {
    const object* holder = smart_pointer_detail::context_object(context);
    if (holder == nullptr) return *this;
    release();
    object* made = factory_alloc_for(holder, typeid(T));
    if (made != nullptr) {
      T* p = dynamic_cast<T*>(made);
      if (p != nullptr) {
        *this = p;
      } else {
        // Not a T: nobody else holds it, so the factory's object goes back at once.
        made->add_ref();
        made->release();
      }
    }
    return *this;
  }

  // Makes the held object an equal copy of the source's object, creating it first through
  // the source's application when the handle is empty.
  template <class S>
  smart_pointer& copy_value(const smart_pointer<S>& source) {
    if (source.is_null()) {
      release();
      return *this;
    }
    if (m_p == nullptr) {
      alloc(source);
      if (m_p == nullptr) throw_object_allocation_failure(smart_pointer_detail::as_object(source.get())->get_app());
    }
    if (static_cast<const void*>(m_p) != static_cast<const void*>(source.get())) *m_p = *source.get();
    return *this;
  }

private:
  static int64 release_object(T* p) noexcept {
    try {
      return smart_pointer_detail::as_object(p)->release();
    } catch (...) {
      return -1;
    }
  }

  T* m_p;
};

static_assert(sizeof(smart_pointer<object>) == sizeof(void*), "a handle is one pointer");

// Prepares a freshly constructed object for its first handle: flag 0x10 and the creation
// reference dropped (plain update, before the object is visible to another thread).
template <class T>
T* adopt_new(T* p) noexcept {
  if (p != nullptr) smart_pointer_detail::as_object(p)->adopt_creation_reference();
  return p;
}

// Destroys an exclusively owned object (no handle holds it) and nulls the variable first.
template <class T>
  requires(!std::is_same_v<T, critical_section>)
void delete_and_null(T*& p) noexcept {
  T* doomed = p;
  if (doomed == nullptr) return;
  p = nullptr;
  try {
    delete doomed;
  } catch (...) {
  }
}

// The operating-system lock goes with the critical section's block.
void delete_and_null(critical_section*& p) noexcept;

// The object's new count after one more reference; -1 for null.
template <class T>
int64 add_ref(T* p) {
  return p == nullptr ? -1 : smart_pointer_detail::as_object(p)->add_ref();
}
