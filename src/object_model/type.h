// type: the run-time record of one class, keyed by the interned raw (decorated) name.
#pragma once

#include <atomic>
#include <typeinfo>

#include "object_model/object.h"
#include "text/id.h"

class factory_item_base;
class ptra;

// The undecorated name of a run-time type, as the platform derives it from the decorated one
// (the decorated text itself when it cannot be derived). Interned: lives for the process.
const char* readable_type_name(const std::type_info& info);

class type : virtual public object {
public:
  type();
  explicit type(const std::type_info& info);
  type(const string& raw_name, const string& readable_name);
  type(const id& raw_name, const id& readable_name);
  // Ids and cached item copied; the creation mutex shared.
  type(const type& source);
  type& operator=(const type& source);
  // Ids rebuilt; the creation mutex let go; the cached item kept.
  type& operator=(const std::type_info& info);
  ~type() override;

  // The interned text of a text id; null otherwise.
  virtual const char* raw_name() const;
  virtual const char* name() const;
  // A new, empty object array without owner (count 1, not adopted); null without memory.
  virtual ptra* create_ptra() const;

  const id& get_raw_id() const { return m_raw_name; }
  const id& get_readable_id() const { return m_readable_name; }

  // The mutex the factory holds while it creates objects of this type, made on first use
  // (race-free); shared with the copies of this record.
  ::mutex* get_creation_mutex();
  bool has_creation_mutex() const { return m_creation_mutex.load(std::memory_order_acquire) != nullptr; }

  factory_item_base* get_cached_item() const { return m_cached_item; }
  void set_cached_item(factory_item_base* item) { m_cached_item = item; }

  // All on the raw name only.
  bool operator==(const type& other) const { return m_raw_name == other.m_raw_name; }
  bool operator==(const id& other) const { return m_raw_name == other; }
  bool operator==(const string& text) const;
  bool operator==(const std::type_info& info) const;

  // The counted holder of the creation mutex (its copies share it).
  class shared_mutex;

private:
  void let_go_of_mutex() noexcept;

  std::atomic<shared_mutex*> m_creation_mutex;
  id m_raw_name;
  id m_readable_name;
  factory_item_base* m_cached_item;
};
