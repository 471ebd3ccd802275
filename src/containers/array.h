// The array family's storage layers: array_base (storage and index operations), raw_array
// (uninitialised slots, for plain data) and array (constructed and destroyed elements).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "containers/allocator.h"
#include "containers/array_core.h"
#include "containers/container_errors.h"
#include "containers/relocatable.h"
#include "object_model/object.h"

// Assigns count elements in order with TYPE's assignment; returns dest + count. A null range
// with a non-zero count throws invalid_argument_exception.
template <class TYPE>
TYPE* copy_elements(TYPE* dest, const TYPE* src, int count) {
  if (count <= 0) return dest;
  if (dest == nullptr || src == nullptr) container_error::invalid_argument(container_error::thread_app());
  if constexpr (std::is_trivially_copyable_v<TYPE>) {
    std::memmove(static_cast<void*>(dest), static_cast<const void*>(src), sizeof(TYPE) * static_cast<std::size_t>(count));
  } else {
    for (int i = 0; i < count; ++i) dest[i] = src[i];
  }
  return dest + count;
}

template <class TYPE, class ARG_TYPE = const TYPE&, class ALLOCATOR = allocator::def>
class array_base : virtual public object, protected array_core {
  static_assert(ALLOCATOR::constructs || std::is_trivially_copyable_v<TYPE>,
                "the nodef, zero and sys policies hold plain data only");
  static_assert(alignof(TYPE) <= 16, "framework blocks are 16-byte aligned");

  // Elements that hold no pointer into themselves move with byte copies; all others (maps, arrays
  // of objects with self-pointers) with their move constructors.
  static constexpr bool bitwise = is_bitwise_relocatable_v<TYPE>;
  static constexpr bool system_heap = ALLOCATOR::system_heap;

public:
  using BASE_TYPE = TYPE;
  using BASE_ARG_TYPE = ARG_TYPE;
  using allocator_type = ALLOCATOR;

  // {index, array}: incrementing stops at the size; dereferencing gives the element's address.
  template <class ARRAY, class ELEMENT>
  class basic_iterator {
  public:
    basic_iterator(int i, ARRAY* parray) : m_i(i), m_parray(parray) {}
    ELEMENT* operator*() const { return m_parray->get_data() + m_i; }
    ELEMENT* operator->() const { return m_parray->get_data() + m_i; }
    basic_iterator& operator++() {
      if (m_i < m_parray->get_size()) ++m_i;
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const basic_iterator& it) const {
      if (this == &it) return true;
      if (m_parray != it.m_parray) return false;
      const int n = m_parray->get_size();
      if (m_i >= n && it.m_i >= n) return true;
      if (m_i <= 0 && it.m_i <= 0) return true;
      return m_i == it.m_i;
    }
    bool operator!=(const basic_iterator& it) const { return !(*this == it); }

    int m_i;
    ARRAY* m_parray;
  };
  using iterator = basic_iterator<array_base, TYPE>;
  using const_iterator = basic_iterator<const array_base, const TYPE>;

  array_base() = default;
  array_base(const array_base& a) : object(), array_core() { copy_from(a); }
  array_base(array_base&& a) noexcept : object(), array_core() { take_over(a); }
  virtual ~array_base() { release_all(); }

  array_base& operator=(const array_base& a) {
    copy(a);
    return *this;
  }
  array_base& operator=(array_base&& a) {
    if (&a != this) {
      remove_all();
      take_over(a);
    }
    return *this;
  }

  // Destroys the elements (per policy) and frees the buffer.
  virtual void remove_all() { release_all(); }
  // Grows by the other's size and assigns its elements into the new slots; returns the old size.
  virtual int append(const array_base& src);
  // Becomes an element-wise copy of the other array.
  virtual void copy(const array_base& src) { copy_from(src); }
  // Change notification; nothing in the array layers.
  virtual void on_change() {}

  // The object line, then "with N elements"; the base layers write no elements.
  dump_context& dump(dump_context& context) const override {
    object::dump(context);
    dump_counts(context);
    return context;
  }

  int get_size() const { return m_size; }
  int get_count() const { return m_size; }
  int get_upper_bound() const { return m_size - 1; }
  int get_capacity() const { return m_capacity; }
  int get_grow_by() const { return m_grow_by; }
  bool is_empty() const { return m_size <= 0; }
  bool has_elements() const { return m_size > 0; }

  TYPE* get_data() { return static_cast<TYPE*>(m_data); }
  const TYPE* get_data() const { return static_cast<const TYPE*>(m_data); }

  TYPE& element_at(int i) {
    if (i < 0 || i >= m_size) container_error::index_out_of_bounds(error_app());
    return get_data()[i];
  }
  const TYPE& element_at(int i) const {
    if (i < 0 || i >= m_size) container_error::index_out_of_bounds(error_app());
    return get_data()[i];
  }
  TYPE& operator[](int i) { return element_at(i); }
  const TYPE& operator[](int i) const { return element_at(i); }

  // Unchecked access: callers keep the index inside [0, size).
  TYPE* ptr_at(int i) { return get_data() + i; }
  const TYPE* ptr_at(int i) const { return get_data() + i; }
  TYPE* last_ptr() { return get_data() + m_size - 1; }
  const TYPE* last_ptr() const { return get_data() + m_size - 1; }
  // A negative offset counts back from the end.
  int from_end(int offset) const { return m_size + offset; }

  TYPE& last() { return element_at(m_size - 1); }
  const TYPE& last() const { return element_at(m_size - 1); }

  // Resizes; a grow-by of 0 or more is stored. Returns the old size.
  int set_size(int new_size, int grow_by = -1);
  // Room for n more elements at the end, counted in the size but not constructed: the caller
  // fills every one of them at once by moving elements in as bytes (element types that move so).
  TYPE* extend_unconstructed(int n) {
    static_assert(bitwise, "only elements that move as bytes are moved in");
    if (n <= 0) return get_data() + m_size;
    if (m_size + n > m_capacity) {
      if (m_data == nullptr) {
        check_limit(static_cast<std::size_t>(m_size + n), sizeof(TYPE), error_app());
        m_data = allocate_slots(static_cast<std::size_t>(m_size + n), sizeof(TYPE), system_heap, error_app());
        m_capacity = m_size + n;
      } else {
        grow_to(next_capacity(m_size + n, sizeof(TYPE), error_app()));
      }
    }
    TYPE* first = get_data() + m_size;
    m_size += n;
    return first;
  }
  // Gives an array without a buffer one of capacity slots cut from the arena, for a reader that
  // builds many small arrays; the buffer is freed and grown as any other. Arrays on the system
  // heap, and arrays that have a buffer, are left as they are.
  void reserve_in(int capacity, chunk_arena& arena) {
    if constexpr (!system_heap) adopt_slots(capacity, sizeof(TYPE), arena, error_app());
  }
  // Gives an array without a buffer capacity slots in zeroed storage of its owner's block (the
  // rest of the block the array's object was made in, for a reader that makes many small
  // arrays): see array_core::embed_slots.
  void embed_slots(void* storage, int capacity) noexcept {
    static_assert(bitwise, "slots that growth or a move copies as bytes only");
    array_core::embed_slots(storage, capacity);
  }
  TYPE& set_at_grow(int i, ARG_TYPE value);
  int set_at(int i, ARG_TYPE value) {
    get_data()[i] = value;
    return i;
  }
  int add(ARG_TYPE value) {
    const int i = m_size;
    if (i < m_capacity) {
      // Room in the buffer: the set_size step without its checks.
      construct(i, i + 1);
      m_size = i + 1;
      get_data()[i] = value;
      return i;
    }
    set_at_grow(i, value);
    return i;
  }
  int insert_at(int i, ARG_TYPE value);
  int remove_at(int i, int count = 1);
  TYPE pop();
  void swap(int i, int j) {
    TYPE t(std::move(get_data()[i]));
    get_data()[i] = std::move(get_data()[j]);
    get_data()[j] = std::move(t);
  }
  // Empties a non-empty array and frees its buffer; returns the old size. An empty array keeps
  // any buffer it has and returns 0.
  int clear() {
    const int old = m_size;
    if (old == 0) return 0;
    release_all();
    return old;
  }
  TYPE& element_at_grow(int i) {
    if (i < 0) container_error::invalid_argument(error_app());
    if (i >= m_size) set_size(i + 1);
    return get_data()[i];
  }

  iterator begin() { return iterator(0, this); }
  iterator end() { return iterator(m_size, this); }
  const_iterator begin() const { return const_iterator(0, this); }
  const_iterator end() const { return const_iterator(m_size, this); }

protected:
  quelm::application* error_app() const { return get_app(); }

  void construct(int first, int last) {
    if constexpr (ALLOCATOR::constructs && !std::is_trivially_default_constructible_v<TYPE>) {
      TYPE* p = get_data();
      int i = first;
      try {
        for (; i < last; ++i) ::new (static_cast<void*>(p + i)) TYPE;
      } catch (...) {
        destroy(first, i);
        throw;
      }
    } else if constexpr (ALLOCATOR::zeroes) {
      zero_slots(first, last, sizeof(TYPE));
    }
  }
  void destroy(int first, int last) {
    if constexpr (ALLOCATOR::destroys && !std::is_trivially_destructible_v<TYPE>) {
      TYPE* p = get_data();
      for (int i = first; i < last; ++i) p[i].~TYPE();
    }
  }
  void release_all() {
    if (m_data == nullptr) return;
    destroy(0, m_size);
    release_buffer(system_heap);
  }
  void copy_from(const array_base& src) {
    if (&src == this) return;
    set_size(src.m_size);
    copy_elements(get_data(), src.get_data(), m_size);
  }
  void take_over(array_base& a) { take_buffer(a, sizeof(TYPE), system_heap, error_app()); }
  // True when the value lives in this array's buffer, which growth or shifting may move.
  bool inside(const TYPE& value) const {
    const auto p = reinterpret_cast<std::uintptr_t>(std::addressof(value));
    const auto b = reinterpret_cast<std::uintptr_t>(m_data);
    return m_data != nullptr && p >= b && p < b + sizeof(TYPE) * static_cast<std::size_t>(m_capacity);
  }
  void grow_to(int new_capacity);
};

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
void array_base<TYPE, ARG_TYPE, ALLOCATOR>::grow_to(int new_capacity) {
  if constexpr (bitwise) {
    grow_bitwise(new_capacity, sizeof(TYPE), system_heap, error_app());
  } else {
    TYPE* block = static_cast<TYPE*>(allocate_slots(static_cast<std::size_t>(new_capacity), sizeof(TYPE), system_heap, error_app()));
    TYPE* old = get_data();
    int i = 0;
    try {
      for (; i < m_size; ++i) ::new (static_cast<void*>(block + i)) TYPE(std::move_if_noexcept(old[i]));
    } catch (...) {
      for (int k = 0; k < i; ++k) block[k].~TYPE();
      free_slots(block, system_heap);
      throw;
    }
    for (int k = 0; k < m_size; ++k) old[k].~TYPE();
    free_buffer(system_heap);
    m_data = block;
    m_capacity = new_capacity;
  }
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
int array_base<TYPE, ARG_TYPE, ALLOCATOR>::set_size(int new_size, int grow_by) {
  const int old = m_size;
  if (new_size < 0) container_error::invalid_argument(error_app());
  if (grow_by >= 0) m_grow_by = grow_by;
  if (new_size == m_size) return old;
  if (new_size == 0) {
    release_all();
    return old;
  }
  if (m_data == nullptr) {
    const int capacity = m_grow_by > new_size ? m_grow_by : new_size;
    check_limit(static_cast<std::size_t>(capacity), sizeof(TYPE), error_app());
    m_data = allocate_slots(static_cast<std::size_t>(capacity), sizeof(TYPE), system_heap, error_app());
    try {
      construct(0, new_size);
    } catch (...) {
      release_buffer(system_heap);
      throw;
    }
    m_capacity = capacity;
    m_size = new_size;
    return old;
  }
  if (new_size <= m_capacity) {
    if (new_size > m_size)
      construct(m_size, new_size);
    else
      destroy(new_size, m_size);
    m_size = new_size;
    return old;
  }
  grow_to(next_capacity(new_size, sizeof(TYPE), error_app()));
  construct(m_size, new_size);
  m_size = new_size;
  return old;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
TYPE& array_base<TYPE, ARG_TYPE, ALLOCATOR>::set_at_grow(int i, ARG_TYPE value) {
  if (i < 0) container_error::invalid_argument(error_app());
  if (i >= m_size) {
    if constexpr (std::is_reference_v<ARG_TYPE>) {
      if (inside(value)) {
        // Growth may move the buffer the value lives in.
        TYPE keep(value);
        set_size(i + 1);
        return get_data()[i] = std::move(keep);
      }
    }
    set_size(i + 1);
  }
  return get_data()[i] = value;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
int array_base<TYPE, ARG_TYPE, ALLOCATOR>::insert_at(int i, ARG_TYPE value) {
  if (i < 0) container_error::invalid_argument(error_app());
  if constexpr (std::is_reference_v<ARG_TYPE>) {
    if (inside(value)) {
      // Growth and the shift move the slot the value lives in.
      TYPE keep(value);
      return insert_at(i, keep);
    }
  }
  const int old = m_size;
  if (i < old) {
    set_size(old + 1);
    TYPE* p = get_data();
    if constexpr (bitwise) {
      // The tail moves up by one with a byte move; the vacated slot gets a fresh element.
      destroy(old, old + 1);
      move_slots(i + 1, i, old - i, sizeof(TYPE));
      try {
        construct(i, i + 1);
      } catch (...) {
        move_slots(i, i + 1, old - i, sizeof(TYPE));
        m_size = old;
        throw;
      }
    } else {
      for (int k = old; k > i; --k) p[k] = std::move(p[k - 1]);
    }
  } else {
    set_size(i + 1);
  }
  get_data()[i] = value;
  return i;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
int array_base<TYPE, ARG_TYPE, ALLOCATOR>::remove_at(int i, int count) {
  if (i < 0 || count < 0 || i > m_size || count > m_size - i) container_error::invalid_argument(error_app());
  const int tail = m_size - (i + count);
  if constexpr (bitwise) {
    destroy(i, i + count);
    move_slots(i, i + count, tail, sizeof(TYPE));
  } else {
    TYPE* p = get_data();
    for (int k = i; k < i + tail; ++k) p[k] = std::move(p[k + count]);
    destroy(m_size - count, m_size);
  }
  m_size -= count;
  return i;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
TYPE array_base<TYPE, ARG_TYPE, ALLOCATOR>::pop() {
  if (m_size <= 0) container_error::invalid_argument(error_app());
  TYPE value(std::move(get_data()[m_size - 1]));
  remove_at(m_size - 1);
  return value;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
int array_base<TYPE, ARG_TYPE, ALLOCATOR>::append(const array_base& src) {
  const int old = m_size;
  const long long total = static_cast<long long>(old) + src.m_size;
  if (total > 0x7fffffffLL) container_error::invalid_argument(error_app());
  const int count = src.m_size;
  set_size(static_cast<int>(total));
  // Read the source after the resize: appending an array to itself duplicates its contents.
  copy_elements(get_data() + old, src.get_data(), count);
  return old;
}

// Plain data in uninitialised slots: numbers, records, pointers (nodef, zero and sys policies).
template <class TYPE, class ARG_TYPE = const TYPE&, class ALLOCATOR = allocator::nodef>
class raw_array : public array_base<TYPE, ARG_TYPE, ALLOCATOR> {
  using base = array_base<TYPE, ARG_TYPE, ALLOCATOR>;

public:
  raw_array() = default;
  raw_array(const raw_array& a) : object(), base(a) {}
  raw_array(raw_array&& a) noexcept : object(), base(std::move(a)) {}
  ~raw_array() override = default;
  raw_array& operator=(const raw_array& a) {
    base::operator=(a);
    return *this;
  }
  raw_array& operator=(raw_array&& a) {
    base::operator=(std::move(a));
    return *this;
  }

  // Grows by one; returns the new last slot, initialised only as the policy does.
  virtual TYPE* add_new() {
    this->set_size(this->m_size + 1);
    return this->last_ptr();
  }
  // Grows by count; returns the index of the new last element.
  virtual int add_new(int count) {
    this->set_size(this->m_size + count);
    return this->m_size - 1;
  }
};

// Constructed elements (def and sys policies).
template <class TYPE, class ARG_TYPE = const TYPE&, class ALLOCATOR = allocator::def>
class array : public array_base<TYPE, ARG_TYPE, ALLOCATOR> {
  using base = array_base<TYPE, ARG_TYPE, ALLOCATOR>;

public:
  array() = default;
  array(const array& a) : object(), base(a) {}
  array(array&& a) noexcept : object(), base(std::move(a)) {}
  ~array() override { this->clear(); }
  array& operator=(const array& a) {
    base::operator=(a);
    return *this;
  }
  array& operator=(array&& a) {
    base::operator=(std::move(a));
    return *this;
  }
};
