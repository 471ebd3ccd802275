// Run-time type records: interned names, the shared creation mutex, raw-name comparisons.
#include "object_model/type.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "containers/smart_pointer_array.h"
#include "multithreading/mutex.h"
#include "object_model/memory/allocation.h"
#include "text/string.h"

// Implements the run-time record of a class: two interned names, a cached factory item and a
// creation mutex made on demand. Equality with text or a std::type_info looks at the raw name,
// while the readable name comes from demangling and is for display. The mutex sits in this counted
// holder, so copies of a record can lock the same one; each record owns one reference, taken on
// copy or creation and dropped by let_go_of_mutex. The pointer to the holder is atomic because
// threads may ask for the mutex at the same time.
class type::shared_mutex : public object {
public:
  shared_mutex() { adopt_creation_reference(); }
  ::mutex m_mutex_itself;
};

const char* readable_type_name(const std::type_info& info) {
  // __cxa_demangle allocates its result with malloc, so each path here gives it back with
  // std::free.
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) {
    std::free(demangled);
    return id_space::get().get_id(info.name()).c_str();
  }
  // Interning has to come before the free: the returned pointer is into the interned text, not the
  // demangled buffer.
  const char* interned = id_space::get().get_id(demangled).c_str();
  std::free(demangled);
  return interned;
}

type::type() : m_creation_mutex(nullptr), m_cached_item(nullptr) {}

type::type(const std::type_info& info) : m_creation_mutex(nullptr), m_cached_item(nullptr) {
  // The readable name is interned first.
  m_readable_name = id_space::get().get_id(readable_type_name(info));
  m_raw_name = id_space::get().get_id(info.name());
}

type::type(const string& raw_name, const string& readable_name)
    : m_creation_mutex(nullptr),
      m_raw_name(id_space::get().get_id(raw_name.c_str())),
      m_readable_name(id_space::get().get_id(readable_name.c_str())),
      m_cached_item(nullptr) {}

type::type(const id& raw_name, const id& readable_name)
    : m_creation_mutex(nullptr), m_raw_name(raw_name), m_readable_name(readable_name), m_cached_item(nullptr) {}

type::type(const type& source)
    : object(),
      m_creation_mutex(nullptr),
      m_raw_name(source.m_raw_name),
      m_readable_name(source.m_readable_name),
      m_cached_item(source.m_cached_item) {
  // Only a mutex that already exists is shared. Copying a record that has none leaves both null,
  // and each then makes its own on first use.
  shared_mutex* shared = source.m_creation_mutex.load(std::memory_order_acquire);
  if (shared != nullptr) shared->add_ref();
  m_creation_mutex.store(shared, std::memory_order_release);
}

type& type::operator=(const type& source) {
  m_raw_name = source.m_raw_name;
  m_readable_name = source.m_readable_name;
  m_cached_item = source.m_cached_item;
  shared_mutex* incoming = source.m_creation_mutex.load(std::memory_order_acquire);
  // The new reference is taken before the old one goes, so self-assignment is safe.
  if (incoming != nullptr) incoming->add_ref();
  shared_mutex* previous = m_creation_mutex.exchange(incoming, std::memory_order_acq_rel);
  if (previous != nullptr) previous->release();
  return *this;
}

type& type::operator=(const std::type_info& info) {
  m_readable_name = id_space::get().get_id(readable_type_name(info));
  m_raw_name = id_space::get().get_id(info.name());
  let_go_of_mutex();
  return *this;
}

type::~type() { let_go_of_mutex(); }

void type::let_go_of_mutex() noexcept {
  shared_mutex* previous = m_creation_mutex.exchange(nullptr, std::memory_order_acq_rel);
  if (previous != nullptr) previous->release();
}

const char* type::raw_name() const { return m_raw_name.c_str(); }

const char* type::name() const { return m_readable_name.c_str(); }

ptra* type::create_ptra() const {
  void* block = memory_alloc(sizeof(ptra));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(ptra));
  try {
    return ::new (block) ptra();
  } catch (...) {
    // Placement new does not give the block back when the constructor throws, so it is freed here
    // before the exception goes on.
    memory_free(block);
    throw;
  }
}

::mutex* type::get_creation_mutex() {
  shared_mutex* current = m_creation_mutex.load(std::memory_order_acquire);
  if (current == nullptr) {
    auto* created = new shared_mutex();
    // This is the reference the record itself will own once the exchange below succeeds; the
    // thread that loses the race drops it again.
    created->add_ref();
    if (m_creation_mutex.compare_exchange_strong(current, created, std::memory_order_acq_rel)) {
      current = created;
    } else {
      created->release();  // another thread made it first; `current` holds theirs
    }
  }
  // The caller gets no reference of its own: the mutex lasts only as long as some record still
  // holds the shared holder.
  return &current->m_mutex_itself;
}

bool type::operator==(const string& text) const {
  // A record without a raw text equals no string, not even an empty one.
  const char* raw = m_raw_name.c_str();
  return raw != nullptr && std::strcmp(raw, text.c_str()) == 0;
}

bool type::operator==(const std::type_info& info) const {
  const char* raw = m_raw_name.c_str();
  return raw != nullptr && std::strcmp(raw, info.name()) == 0;
}
