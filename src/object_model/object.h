// The root class of the framework: flags, reference count, owner, factory holder, on-demand
// mutex and property set, and the overridable hooks every class carries.
#pragma once

#include <atomic>
#include <cstddef>

#include "object_model/types.h"

class factory_item_base;
class application_bias;
class var;

class object {
public:
  // Flag bits. No other bit is used, and apart from flag_exception_deleting no bit is ever
  // cleared once set.
  static constexpr uint64 flag_constructed = 0x1;         // set by every constructor
  static constexpr uint64 flag_factory = 0x2;             // storage came from a factory pool
  static constexpr uint64 flag_exception_deleting = 0x4;  // exception classes only
  static constexpr uint64 flag_shared = 0x10;             // handed to reference counting

  object();
  explicit object(quelm::application* app);
  object(const object& source);
  object& operator=(const object& source);
  virtual ~object();

  // The framework's own heap serves every object, its mutex and its property set.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
  static void* operator new[](std::size_t size);
  static void operator delete[](void* block) noexcept;
  // Placement form for the factory pools, which construct in storage they own.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  // Ends the object by the first path that applies: the holder's allocator, the owner's
  // system (factory storage), its own deleting destructor (shared), or not at all.
  virtual void delete_this();
  // A copy made by the holder; null without a holder.
  virtual object* clone();
  virtual quelm::application* set_app(quelm::application* app);
  virtual int64 add_ref();
  virtual int64 dec_ref();
  // dec_ref; at exactly zero delete_this. Returns the new count.
  virtual int64 release();
  // Create requests to the owner application's command thread: from a command-line text,
  // a plain text, an argument text, a URL, or a file (with query properties).
  virtual void request_command_line(const char* text, application_bias* bias = nullptr);
  virtual void request_text(const char* text, application_bias* bias = nullptr);
  virtual void request_arguments(const char* text, application_bias* bias = nullptr);
  virtual void request_url(const char* text, application_bias* bias = nullptr);
  virtual void request_file(var& file);
  virtual void request_file(var& file, var& query);
  // The owner's text for the key, else the default text, else an empty text.
  virtual string forward_to_app(const id& key, const char* default_text);
  virtual void verify();
  // "a " + dynamic type name + " at " + address + "\n".
  virtual dump_context& dump(dump_context& context) const;
  // keep_alive inside a catch-all.
  virtual void call_guarded();
  virtual void keep_alive();
  virtual bool is_alive();

  quelm::application* get_app() const { return m_app; }

  // Creates the object's mutex when it has none (race-free: the loser of a concurrent first
  // use deletes its own and takes the winner's). Users synchronising on the object lock it.
  void defer_create_mutex();
  ::mutex* get_mutex() const { return m_mutex.load(std::memory_order_acquire); }
  property_set* get_property_set() const { return m_property_set.load(std::memory_order_acquire); }
  // The object's property set, created on first use (race-free as for the mutex).
  property_set& defer_create_property_set();

  uint64 flags() const { return m_flags; }
  bool has_flag(uint64 flag) const { return (m_flags & flag) != 0; }
  void set_flag(uint64 flag) { m_flags |= flag; }
  factory_item_base* get_holder() const { return m_holder; }
  void* get_element_start() const { return m_element_start; }
  int64 get_ref_count() const { return m_count.load(std::memory_order_acquire); }

  // Creation protocol, done before the object is published: flag 0x10 and the creation
  // reference dropped with a plain subtraction, so the first smart pointer makes the count 1.
  void adopt_creation_reference();
  // What the factory items add on top: pool storage, the item that made it and the address
  // of the complete object as the pool handed it out.
  void set_factory_origin(factory_item_base* holder, void* element_start);

protected:
  // Flag changes reserved to the exception classes.
  void clear_flag(uint64 flag) { m_flags &= ~flag; }

  uint64 m_flags;
  factory_item_base* m_holder;
  void* m_element_start;
  std::atomic<int64> m_count;
  quelm::application* m_app;
  std::atomic<::mutex*> m_mutex;
  std::atomic<property_set*> m_property_set;

private:
  void delete_owned_members() noexcept;
};

// The 64-bit layout: vtable, flags, holder, element start, count, owner, mutex, property set.
static_assert(sizeof(std::atomic<int64>) == 8 && std::atomic<int64>::is_always_lock_free,
              "the reference count is one lock-free 64-bit word");
static_assert(sizeof(object) == 8 * 8, "object: 8 pointer-sized words on 64-bit");

namespace quelm {

// Nothing but its object part; its owner names the application through which objects are
// created for whoever holds it.
class allocator : virtual public object {
public:
  allocator() = default;
};

}  // namespace quelm

// The application of the calling thread's framework thread object; null when the thread has
// none.
quelm::application* get_thread_app();
// The calling thread's framework thread object (its thread-local slot); null for none. The
// threads layer sets it when a framework thread starts.
object* get_thread_object();
void set_thread_object(object* thread);
