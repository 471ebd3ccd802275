// Factory items and per-class allocators: element storage, creation marks and disposal.
#include "object_model/factory_item.h"

#include <mutex>

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/module.h"

namespace {

std::atomic<::mutex*> g_factory_mutex{nullptr};
std::mutex g_factory_mutex_creation;

// Scoped hold of the process-wide factory mutex.
class factory_mutex_hold {
public:
  factory_mutex_hold() : m_mutex(process_factory_mutex()) { m_mutex.lock(); }
  ~factory_mutex_hold() { m_mutex.unlock(); }
  factory_mutex_hold(const factory_mutex_hold&) = delete;
  factory_mutex_hold& operator=(const factory_mutex_hold&) = delete;

private:
  ::mutex& m_mutex;
};

}  // namespace

::mutex& process_factory_mutex() {
  // The module's set-up makes the factory mutex; before it (or after its teardown) a mutex of
  // our own serves.
  if (::mutex* module_made = get_module_mutex(module_lock::factory)) return *module_made;
  ::mutex* existing = g_factory_mutex.load(std::memory_order_acquire);
  if (existing != nullptr) return *existing;
  std::lock_guard guard(g_factory_mutex_creation);
  existing = g_factory_mutex.load(std::memory_order_acquire);
  if (existing == nullptr) {
    // No owner: it serves every application's factory.
    existing = new ::mutex(nullptr);
    g_factory_mutex.store(existing, std::memory_order_release);
  }
  return *existing;
}

void process_factory_mutex_term() noexcept {
  std::lock_guard guard(g_factory_mutex_creation);
  delete g_factory_mutex.exchange(nullptr, std::memory_order_acq_rel);
}

factory_allocator::factory_allocator(quelm::application* app, uint32 element_size, int32 count_hint,
                                     const id& type_name)
    : object(app),
      m_element_size(element_size),
      m_count_hint(count_hint),
      m_live_count(0),
      m_type_name(type_name),
      m_general_allocation(false) {}

factory_allocator::~factory_allocator() = default;

void* factory_allocator::allocate() {
  void* block = m_general_allocation ? memory_alloc(m_element_size) : memory_alloc_unaligned(m_element_size);
  if (block != nullptr) m_live_count.fetch_add(1, std::memory_order_acq_rel);
  return block;
}

bool factory_allocator::call_destructor(object* element) noexcept {
  // Destroys the complete object in place; the storage stays. Destructors are noexcept here, so
  // one that throws ends the program instead of coming back as false: the answer is always true.
  element->~object();
  return true;
}

bool factory_allocator::discard(void* block) noexcept {
  try {
    memory_free(block);
    return true;
  } catch (...) {
    return false;
  }
}

void factory_allocator::discard_counted(object* element) noexcept {
  if (element == nullptr) return;
  // Read before the destructor runs: the object's fields are gone afterwards.
  void* start = element->get_element_start();
  if (start == nullptr) return;
  factory_item_base* holder = element->get_holder();
  call_destructor(element);
  if (discard(start)) m_live_count.fetch_sub(1, std::memory_order_acq_rel);
  // Last: letting go of the item may end it and, with it, this allocator.
  if (holder != nullptr) release_holder(holder);
}

void factory_allocator::release_holder(factory_item_base* holder) noexcept {
  try {
    holder->release();
  } catch (...) {
  }
}

void factory_allocator::give_back_unconstructed(void* block) noexcept {
  if (block == nullptr) return;
  if (discard(block)) m_live_count.fetch_sub(1, std::memory_order_acq_rel);
}

factory_item_base::factory_item_base(quelm::application* app, factory_allocator* allocator)
    : object(app), m_pallocator(allocator), m_allocator_hold(allocator) {}

factory_item_base::~factory_item_base() = default;

object* factory_item_base::create_default() { return nullptr; }

object* factory_item_base::create(quelm::application* app) {
  (void)app;
  return nullptr;
}

object* factory_item_base::clone(smart_pointer<object> source) {
  source.release();
  return nullptr;
}

void* factory_item_base::take_element() {
  factory_mutex_hold hold;
  if (m_pallocator == nullptr) return nullptr;
  return m_pallocator->allocate();
}

object* factory_item_base::mark(object* made, void* element) {
  made->adopt_creation_reference();
  made->set_factory_origin(this, element);
  add_ref();
  return made;
}

void factory_item_base::give_back(void* element) noexcept {
  if (m_pallocator != nullptr) m_pallocator->give_back_unconstructed(element);
}

void factory_item_base::throw_clone_not_implemented() { throw not_implemented(get_app()); }

bool discard_through_holder(object* made) noexcept {
  if (made == nullptr) return false;
  factory_item_base* holder = made->get_holder();
  if (holder == nullptr || holder->get_allocator() == nullptr) return false;
  holder->get_allocator()->discard_element(made);
  return true;
}
