// The object factory: id-keyed registries of factory items and per-class allocators, the
// registration templates, and the process's type records and default factory.
#pragma once

#include <typeinfo>

#include "containers/array.h"
#include "containers/map_to_smart_pointer.h"
#include "containers/smart_pointer.h"
#include "object_model/factory_item.h"
#include "object_model/object.h"
#include "object_model/type.h"
#include "text/id.h"

// The process's type record of a run-time type, created on first request and kept for the
// process (the application framework's system keeps the same registry once it exists).
type* get_type_record(const std::type_info& info);
template <class T>
type* get_type_record() {
  return get_type_record(typeid(T));
}
// The record kept for a raw-name id; null for a null, empty or unknown id.
type* find_type_record(const id& raw_name);
// The factory key of a run-time type: its raw-name id.
inline id type_key(const std::type_info& info) { return get_type_record(info)->get_raw_id(); }

class base_factory : virtual public object {
public:
  explicit base_factory(quelm::application* app);
  ~base_factory() override;
  base_factory(const base_factory&) = delete;
  base_factory& operator=(const base_factory&) = delete;

  // A new object of whatever is registered for the type, owned by app; null when nothing is.
  virtual object* create(quelm::application* app, type* record);
  // A copy made by the item registered for the source's own class.
  virtual object* clone(object* source);
  // A copy made by the item registered under the key.
  virtual object* clone(const id& key, object* source);
  using object::clone;

  // Gives a factory-made object back to its class's pool (destroys and frees it).
  void discard(object* made);
  void set_item_cache(bool on) { m_item_cache = on; }
  bool item_cache() const { return m_item_cache; }

  // The registered item or allocator for a key, without adding an entry; null when none.
  factory_item_base* find_item(const id& key) const;
  factory_allocator* find_allocator(const id& key) const;

  // The pool allocator of class T, created on first use with the count hint.
  template <class T>
  factory_allocator* get_allocator(int32 count_hint = 1024) {
    smart_pointer<factory_allocator>& entry = m_allocator_registry[type_key(typeid(T))];
    if (entry.is_set()) return entry.get();
    entry = adopt_new(new factory_allocator_impl<T>(get_app(), count_hint));
    return entry.get();
  }

  // Registration: T under its own type, or under the given type (an interface T implements).
  // A later registration under the same key replaces the item; T's allocator stays.
  template <class T>
  void set_creatable(int32 count_hint = 1024) {
    register_item<creatable_factory_item<T>, T>(nullptr, count_hint);
  }
  template <class T>
  void set_creatable(type* key, int32 count_hint = 1024) {
    register_item<creatable_factory_item<T>, T>(key, count_hint);
  }
  template <class T>
  void set_cloneable(int32 count_hint = 1024) {
    register_item<cloneable_factory_item<T>, T>(nullptr, count_hint);
  }
  template <class T>
  void set_cloneable(type* key, int32 count_hint = 1024) {
    register_item<cloneable_factory_item<T>, T>(key, count_hint);
  }
  template <class T>
  void set_default_cloneable(int32 count_hint = 1024) {
    register_item<default_cloneable_factory_item<T>, T>(nullptr, count_hint);
  }
  template <class T>
  void set_default_cloneable(type* key, int32 count_hint = 1024) {
    register_item<default_cloneable_factory_item<T>, T>(key, count_hint);
  }

  map_to_smart_pointer<id, id, factory_item_base> m_item_registry;
  map_to_smart_pointer<id, id, factory_allocator> m_allocator_registry;
  bool m_item_cache;

private:
  template <class ITEM, class T>
  void register_item(type* key, int32 count_hint) {
    factory_allocator* allocator = get_allocator<T>(count_hint);
    smart_pointer<factory_item_base> item(adopt_new(new ITEM(get_app(), allocator)));
    const id raw = key != nullptr ? key->get_raw_id() : type_key(typeid(T));
    install_item(raw, item.get());
  }
  // Stores the item under the key, releasing the one it replaces (and any cache of it).
  void install_item(const id& key, factory_item_base* item);
  // Clears the cached item of every record under the key (all records for null).
  void forget_cached(const id* key) noexcept;
  ::mutex* factory_lock();

  // Records that remember an item of this factory, so a replaced item is never reached.
  array<smart_pointer<type>> m_cached_records;
};

// The process-wide factory, used where no application's system is at hand.
base_factory& default_factory();
// The registrations the process-wide factory is made with: the system's own classes, installed
// by the application framework, since the default factory stands in for a system.
using default_registrations = void (*)(base_factory& factory);
void set_default_registrations(default_registrations fill);
// Factory teardown at module end: the default factory, the type records, the factory mutex.
void factory_global_term() noexcept;

// The factory of an application's system, or null; installed by the application framework.
using app_factory_resolver = base_factory* (*)(quelm::application* app);
void set_app_factory_resolver(app_factory_resolver resolver);

// What `smart_pointer<T>::alloc` reaches: a new object of T's registered class for the
// context's application, or null.
object* factory_alloc(quelm::application* app, type* record);
object* factory_alloc(quelm::application* app, const id& raw_name);
