// The object factory: creation and copies by type, disposal to the class pools, the process's
// type records and its default factory.
#include "object_model/factory.h"

#include <mutex>

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "platform/debug/debug.h"

namespace {

// The type records of the process, keyed by raw-name id (one record per class).
struct type_registry {
  std::mutex lock;
  map_to_smart_pointer<id, id, type> records;
};

std::atomic<type_registry*> g_types{nullptr};
std::atomic<base_factory*> g_default_factory{nullptr};
std::atomic<default_registrations> g_default_registrations{nullptr};
std::mutex g_globals_creation;
// Separate from the one above: building the default factory registers types, which needs records.
std::mutex g_types_creation;

type_registry& types() {
  type_registry* existing = g_types.load(std::memory_order_acquire);
  if (existing != nullptr) return *existing;
  std::lock_guard guard(g_types_creation);
  existing = g_types.load(std::memory_order_acquire);
  if (existing == nullptr) {
    existing = new type_registry;
    g_types.store(existing, std::memory_order_release);
  }
  return *existing;
}

// The raw name of an object's own class; the null id for a class without one.
id own_class_key(const object* made) {
  const char* raw = typeid(*made).name();
  if (raw == nullptr || *raw == '\0') return id();
  return get_type_record(typeid(*made))->get_raw_id();
}

void break_if_debugged() {
  if (IsDebuggerPresent()) DebugBreak();
}

}  // namespace

type* get_type_record(const std::type_info& info) {
  type_registry& registry = types();
  const id raw(info.name());
  std::lock_guard guard(registry.lock);
  smart_pointer<type>& entry = registry.records[raw];
  if (entry.is_null()) entry = adopt_new(new type(info));
  return entry.get();
}

type* find_type_record(const id& raw_name) {
  if (raw_name.kind() == id::kind_null || raw_name.kind() == id::kind_empty) return nullptr;
  if (raw_name.is_text() && raw_name.is_empty()) return nullptr;
  type_registry& registry = types();
  std::lock_guard guard(registry.lock);
  smart_pointer<type> record;
  registry.records.lookup(raw_name, record);
  return record.get();
}

base_factory::base_factory(quelm::application* app) : object(app), m_item_cache(false) {
  // The factory lock is the factory's own object mutex.
  defer_create_mutex();
}

base_factory::~base_factory() {
  {
    single_lock hold(factory_lock());
    forget_cached(nullptr);
    // Items before allocators: items point to allocators without holding them.
    for (auto* node : m_item_registry) node->m_element2.release();
    for (auto* node : m_allocator_registry) node->m_element2.release();
  }
  m_item_registry.remove_all();
  m_allocator_registry.remove_all();
}

::mutex* base_factory::factory_lock() { return get_mutex(); }

object* base_factory::create(quelm::application* app, type* record) {
  if (record == nullptr) return nullptr;
  id key;
  {
    single_lock hold(record->get_creation_mutex());
    factory_item_base* cached = m_item_cache ? record->get_cached_item() : nullptr;
    if (cached != nullptr) return cached->create(app);
    key = record->get_raw_id();
  }
  single_lock hold(factory_lock());
  factory_item_base* item = m_item_registry.find_or_add(key)->m_element2.get();
  if (item == nullptr) return nullptr;
  if (m_item_cache) {
    record->set_cached_item(item);
    m_cached_records.add(smart_pointer<type>(record));
  }
  return item->create(app);
}

object* base_factory::clone(object* source) {
  if (source == nullptr) return nullptr;
  return clone(own_class_key(source), source);
}

object* base_factory::clone(const id& key, object* source) {
  single_lock hold(factory_lock());
  if (source == nullptr) return nullptr;
  factory_item_base* item = m_item_registry.find_or_add(key)->m_element2.get();
  if (item == nullptr) return nullptr;
  return item->clone(smart_pointer<object>(source));
}

void base_factory::discard(object* made) {
  if (made == nullptr) return;
  smart_pointer<factory_allocator> allocator;
  {
    single_lock hold(factory_lock());
    allocator = m_allocator_registry.find_or_add(own_class_key(made))->m_element2;
  }
  if (allocator.is_set()) {
    allocator->discard_element(made);
    return;
  }
  break_if_debugged();
  // No pool for its class here (an object of another factory): the item that made it still
  // knows its pool; failing that, a factory element is still a framework block, so it is
  // destroyed and freed rather than lost.
  if (discard_through_holder(made)) return;
  void* element = made->get_element_start();
  if (element != nullptr) {
    OutputDebugStringA("base_factory::discard: no allocator for the object's class\n");
    factory_allocator::call_destructor(made);
    factory_allocator::discard(element);
  } else if (made->has_flag(object::flag_shared)) {
    try {
      delete made;
    } catch (...) {
    }
  }
}

factory_item_base* base_factory::find_item(const id& key) const {
  const auto* node = m_item_registry.find_assoc(key);
  return node == nullptr ? nullptr : node->m_element2.get();
}

factory_allocator* base_factory::find_allocator(const id& key) const {
  const auto* node = m_allocator_registry.find_assoc(key);
  return node == nullptr ? nullptr : node->m_element2.get();
}

void base_factory::install_item(const id& key, factory_item_base* item) {
  smart_pointer<factory_item_base>& entry = m_item_registry.find_or_add(key)->m_element2;
  if (entry.get() == item) return;
  // A type record must never keep reaching the item this registration replaces.
  forget_cached(&key);
  entry = item;
}

void base_factory::forget_cached(const id* key) noexcept {
  const int count = m_cached_records.get_size();
  for (int i = count - 1; i >= 0; --i) {
    type* record = m_cached_records.ptr_at(i)->get();
    if (key == nullptr || record->get_raw_id() == *key) {
      record->set_cached_item(nullptr);
      try {
        m_cached_records.remove_at(i);
      } catch (...) {
      }
    }
  }
}

base_factory& default_factory() {
  base_factory* existing = g_default_factory.load(std::memory_order_acquire);
  if (existing != nullptr) return *existing;
  std::lock_guard guard(g_globals_creation);
  existing = g_default_factory.load(std::memory_order_acquire);
  if (existing == nullptr) {
    // It stands in for the system: the registrations the application framework installed.
    auto* made = new base_factory(nullptr);
    try {
      if (default_registrations fill = g_default_registrations.load(std::memory_order_acquire)) fill(*made);
    } catch (...) {
      delete made;
      throw;
    }
    existing = made;
    g_default_factory.store(existing, std::memory_order_release);
  }
  return *existing;
}

void set_default_registrations(default_registrations fill) {
  std::lock_guard guard(g_globals_creation);
  g_default_registrations.store(fill, std::memory_order_release);
  // A factory made before the framework's start-up code ran gets them now.
  if (base_factory* existing = g_default_factory.load(std::memory_order_acquire); existing != nullptr && fill != nullptr)
    fill(*existing);
}

void factory_global_term() noexcept {
  try {
    {
      std::lock_guard guard(g_globals_creation);
      delete g_default_factory.exchange(nullptr, std::memory_order_acq_rel);
    }
    std::lock_guard guard(g_types_creation);
    delete g_types.exchange(nullptr, std::memory_order_acq_rel);
  } catch (...) {
  }
  process_factory_mutex_term();
}

namespace {
std::atomic<app_factory_resolver> g_app_factory_resolver{nullptr};
}  // namespace

void set_app_factory_resolver(app_factory_resolver resolver) {
  g_app_factory_resolver.store(resolver, std::memory_order_release);
}

object* factory_alloc(quelm::application* app, type* record) {
  // The application's system registers its platform's classes; what it does not register
  // comes from the default factory.
  if (app_factory_resolver resolver = g_app_factory_resolver.load(std::memory_order_acquire)) {
    if (base_factory* own = resolver(app)) {
      if (object* made = own->create(app, record)) return made;
    }
  }
  return default_factory().create(app, record);
}

object* factory_alloc(quelm::application* app, const id& raw_name) {
  return factory_alloc(app, find_type_record(raw_name));
}

object* factory_alloc_for(const object* context, const std::type_info& info) {
  if (context == nullptr) return nullptr;
  return factory_alloc(context->get_app(), get_type_record(info));
}

object* factory_alloc_for_app(quelm::application* app, const std::type_info& info) {
  return factory_alloc(app, get_type_record(info));
}
