// Factory items and per-class allocators: what makes, copies and takes back the objects that
// the factory creates by type.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "object_model/type.h"
#include "text/id.h"

class mutex;

// The pool allocator of one implementation class: element size, count hint, live count.
// Elements are single framework blocks of exactly the element size.
class factory_allocator : virtual public object {
public:
  factory_allocator(quelm::application* app, uint32 element_size, int32 count_hint, const id& type_name);
  ~factory_allocator() override;

  // Raw storage for one element, or null; counts the element when one was had.
  void* allocate();
  // Destroys a live element of this class and frees its block.
  virtual void discard_element(object* element) = 0;

  // Destroys the object in place without freeing its storage. Always true: destructors are
  // noexcept, so a throwing one terminates rather than reporting false.
  static bool call_destructor(object* element) noexcept;
  // Frees an element block; false when freeing threw.
  static bool discard(void* block) noexcept;

  uint32 element_size() const { return m_element_size; }
  int32 count_hint() const { return m_count_hint; }
  int64 live_count() const { return m_live_count.load(std::memory_order_acquire); }
  const id& type_name() const { return m_type_name; }

  uint32 m_element_size;
  int32 m_count_hint;
  std::atomic<int64> m_live_count;
  id m_type_name;
  // Elements from the aligned general allocation instead of the plain block path.
  bool m_general_allocation;

protected:
  // The common disposal: destroy, free, uncount when the free went through, and let go of
  // the object's reference on the item that made it.
  void discard_counted(object* element) noexcept;
  static void release_holder(factory_item_base* holder) noexcept;
  // Gives back storage that never held a constructed object.
  void give_back_unconstructed(void* block) noexcept;

  friend class factory_item_base;
};

template <class T>
class factory_allocator_impl : public factory_allocator {
  static_assert(alignof(T) <= 16, "framework blocks are 16-byte aligned");

public:
  explicit factory_allocator_impl(quelm::application* app, int32 count_hint = 1024)
      : object(app), factory_allocator(app, static_cast<uint32>(sizeof(T)), count_hint, id(readable_type_name(typeid(T)))) {
    // The plain block path promises scalar alignment only; over-aligned classes need the
    // aligned general allocation.
    if constexpr (alignof(T) > alignof(void*)) m_general_allocation = true;
  }

  void discard_element(object* element) override { discard_counted(element); }
};

// The lock every item of every factory holds while it takes an element.
::mutex& process_factory_mutex();
// Deletes it at module teardown, after every factory is gone.
void process_factory_mutex_term() noexcept;

// Base of the items: each knows the allocator of the class it makes. Every live object an
// item made holds one reference on the item, and the item one on its allocator, so a
// replaced registration or a factory that goes first never strands a live object.
class factory_item_base : virtual public object {
public:
  factory_item_base(quelm::application* app, factory_allocator* allocator);
  ~factory_item_base() override;

  // A new object made without an application; null in the base.
  virtual object* create_default();
  // A new object owned by app; null in the base.
  virtual object* create(quelm::application* app);
  // A copy of the source; the base releases the source and gives null.
  virtual object* clone(smart_pointer<object> source);
  using object::clone;

  factory_allocator* get_allocator() const { return m_pallocator; }

  factory_allocator* m_pallocator;

protected:
  smart_pointer<factory_allocator> m_allocator_hold;

  // Takes an element under the process-wide factory mutex; null without an allocator or block.
  void* take_element();
  // The marks of a factory-made object: shared, pool storage, this item, the element start.
  object* mark(object* made, void* element);
  void give_back(void* element) noexcept;
  [[noreturn]] void throw_clone_not_implemented();

  // Constructs in a fresh element; the element goes back when the constructor throws.
  template <class T, class... A>
  object* make(A&&... args) {
    void* element = take_element();
    if (element == nullptr) return nullptr;
    T* made = nullptr;
    try {
      made = ::new (element) T(std::forward<A>(args)...);
    } catch (...) {
      give_back(element);
      throw;
    }
    return mark(static_cast<object*>(made), element);
  }
};

// Destroys and frees a factory-made object through its holder's allocator. False when the
// object has no holder with an allocator (it is then left untouched).
bool discard_through_holder(object* made) noexcept;

template <class T>
class creatable_factory_item : public factory_item_base {
public:
  creatable_factory_item(quelm::application* app, factory_allocator* allocator)
      : object(app), factory_item_base(app, allocator) {}

  object* create(quelm::application* app) override {
    if constexpr (std::is_constructible_v<T, quelm::application*>) {
      return this->template make<T>(app);
    } else {
      // A class without an application constructor still gets app as its owner.
      object* made = this->template make<T>();
      if (made != nullptr) made->set_app(app);
      return made;
    }
  }
  object* clone(smart_pointer<object> source) override {
    source.release();
    throw_clone_not_implemented();
  }
};

template <class T>
class default_creatable_factory_item : public factory_item_base {
public:
  default_creatable_factory_item(quelm::application* app, factory_allocator* allocator)
      : object(app), factory_item_base(app, allocator) {}

  object* create_default() override { return this->template make<T>(); }
  object* clone(smart_pointer<object> source) override {
    source.release();
    throw_clone_not_implemented();
  }
};

namespace factory_detail {

// The copy an item of T makes: null for a null source or one of another class.
template <class T, class ITEM>
object* clone_as(ITEM& item, smart_pointer<object>& source) {
  T* original = source.is_null() ? nullptr : dynamic_cast<T*>(source.get());
  object* made = nullptr;
  if (original != nullptr) {
    try {
      made = item.template make_copy<T>(*original);
    } catch (...) {
      source.release();
      throw;
    }
  }
  source.release();
  return made;
}

}  // namespace factory_detail

template <class T>
class cloneable_factory_item : public creatable_factory_item<T> {
public:
  cloneable_factory_item(quelm::application* app, factory_allocator* allocator)
      : object(app), creatable_factory_item<T>(app, allocator) {}

  object* clone(smart_pointer<object> source) override { return factory_detail::clone_as<T>(*this, source); }

  template <class U>
  object* make_copy(const U& original) {
    return this->template make<U>(original);
  }
};

template <class T>
class default_cloneable_factory_item : public default_creatable_factory_item<T> {
public:
  default_cloneable_factory_item(quelm::application* app, factory_allocator* allocator)
      : object(app), default_creatable_factory_item<T>(app, allocator) {}

  object* clone(smart_pointer<object> source) override { return factory_detail::clone_as<T>(*this, source); }

  template <class U>
  object* make_copy(const U& original) {
    return this->template make<U>(original);
  }
};
