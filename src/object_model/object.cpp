// The root object: counting, deletion paths, owned members and the default hooks.
#include "object_model/object.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <typeinfo>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/module.h"
#include "multithreading/mutex.h"
#include "containers/smart_pointer.h"
#include "object_model/exception/dump_context.h"
#include "object_model/factory.h"
#include "object_model/factory_item.h"
#include "object_model/type.h"
#include "text/id.h"
#include "text/string.h"
#include "values/property_set.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"

namespace {

// The test and debug builds stop at a count that leaves its range, so a missing reference
// shows where it happens instead of as a later double free.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
constexpr bool checked_counts = true;
#else
constexpr bool checked_counts = false;
#endif

[[noreturn]] void count_fault(const char* text) {
  OutputDebugStringA(text);
  std::abort();
}

constexpr int thread_object_slot = 6;

}  // namespace

object* get_thread_object() {
  // Reading a slot clears the last error; exceptions that report it are built after this.
  const DWORD last_error = GetLastError();
  auto* thread = static_cast<object*>(TlsGetValue(module_thread_slot(thread_object_slot)));
  SetLastError(last_error);
  return thread;
}

void set_thread_object(object* thread) { TlsSetValue(module_thread_slot(thread_object_slot), thread); }

quelm::application* get_thread_app() {
  const object* thread = get_thread_object();
  return thread != nullptr ? thread->get_app() : nullptr;
}

object::object()
    : m_flags(flag_constructed),
      m_holder(nullptr),
      m_element_start(nullptr),
      m_count(1),
      m_app(nullptr),
      m_mutex(nullptr),
      m_property_set(nullptr) {}

object::object(quelm::application* app) : object() { m_app = app; }

object::object(const object& source) : object() {
  m_app = source.m_app;
  // Owned members are never shared: the copy gets fresh ones.
  if (const property_set* set = source.get_property_set()) m_property_set.store(new property_set(*set), std::memory_order_release);
  if (source.get_mutex() != nullptr) defer_create_mutex();
}

object& object::operator=(const object& source) {
  // Self-assignment would delete the property set before copying it.
  if (this == &source) return *this;
  m_app = source.m_app;
  // The copy is made first: the source's set may be reachable from this object's set.
  property_set* copy = nullptr;
  if (const property_set* set = source.get_property_set()) copy = new property_set(*set);
  delete m_property_set.exchange(copy, std::memory_order_acq_rel);
  return *this;
}

object::~object() { delete_owned_members(); }

void object::delete_owned_members() noexcept {
  // Mutex first, then property set; each member is cleared before its pointee goes, and
  // nothing thrown by a deletion escapes the destructor. Most objects own neither, and a plain
  // read spares them the locked exchanges.
  if (m_mutex.load(std::memory_order_acquire) != nullptr) {
    ::mutex* owned_mutex = m_mutex.exchange(nullptr, std::memory_order_acq_rel);
    try {
      delete owned_mutex;
    } catch (...) {
    }
  }
  if (m_property_set.load(std::memory_order_acquire) != nullptr) {
    property_set* owned_set = m_property_set.exchange(nullptr, std::memory_order_acq_rel);
    try {
      delete owned_set;
    } catch (...) {
    }
  }
}

void* object::operator new(std::size_t size) {
  void* block = memory_alloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void object::operator delete(void* block) noexcept { memory_free(block); }

void* object::operator new[](std::size_t size) {
  void* block = memory_alloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void object::operator delete[](void* block) noexcept { memory_free(block); }

void object::delete_this() {
  // The holder's allocator first: it knows the pool without consulting the flags.
  if (discard_through_holder(this)) return;
  if (has_flag(flag_factory)) {
    // Pool storage without a holder goes back through the factory, which finds the pool by
    // the object's class. The process-wide factory stands in for the owner's system.
    default_factory().discard(this);
    return;
  }
  if (has_flag(flag_shared)) delete this;
}

object* object::clone() {
  if (m_holder == nullptr) return nullptr;
  return m_holder->clone(smart_pointer<object>(this));
}

quelm::application* object::set_app(quelm::application* app) {
  m_app = app;
  return app;
}

int64 object::add_ref() {
  const int64 count = m_count.fetch_add(1, std::memory_order_relaxed) + 1;
  if (checked_counts && count == INT64_MIN) count_fault("object::add_ref: reference count overflow\n");
  return count;
}

int64 object::dec_ref() {
  const int64 count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count < 0) {
    if (checked_counts) count_fault("object::release: reference count below zero\n");
    OutputDebugStringA("object::release: reference count below zero\n");
  }
  return count;
}

int64 object::release() {
  const int64 count = dec_ref();
  if (count == 0) delete_this();
  return count;
}

void object::verify() {}

namespace {

// Every request travels through the owner application's command thread; without one there
// is nowhere to post it, and the caller hears so instead of a silent drop.
[[noreturn]] void no_command_thread(quelm::application* app, const char* operation) {
  string text(operation);
  text += ": no application command thread to take the request";
  throw not_implemented(app, text.c_str());
}

}  // namespace

void object::request_command_line(const char* text, application_bias*) {
  const string line(text != nullptr ? text : "");  // built first, as the request would be
  no_command_thread(m_app, "object::request_command_line");
}

void object::request_text(const char* text, application_bias*) {
  const string line(text != nullptr ? text : "");
  no_command_thread(m_app, "object::request_text");
}

void object::request_arguments(const char* text, application_bias*) {
  const string line(text != nullptr ? text : "");
  no_command_thread(m_app, "object::request_arguments");
}

void object::request_url(const char* text, application_bias*) {
  const string line(text != nullptr ? text : "");
  no_command_thread(m_app, "object::request_url");
}

void object::request_file(var&) { no_command_thread(m_app, "object::request_file"); }

void object::request_file(var&, var&) { no_command_thread(m_app, "object::request_file"); }

string object::forward_to_app(const id& key, const char* default_text) {
  (void)key;
  // The application answers its own texts; until an owner can be asked, the default stands.
  return string(default_text != nullptr ? default_text : "");
}

dump_context& object::dump(dump_context& context) const {
  context << "a " << readable_type_name(typeid(*this)) << " at " << static_cast<const void*>(this) << "\n";
  return context;
}

void object::call_guarded() {
  try {
    keep_alive();
  } catch (...) {
  }
}

void object::keep_alive() {}

bool object::is_alive() { return true; }

property_set& object::defer_create_property_set() {
  if (property_set* set = get_property_set()) return *set;
  auto* created = new property_set;
  property_set* expected = nullptr;
  if (!m_property_set.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    delete created;
    return *expected;
  }
  return *created;
}

void object::defer_create_mutex() {
  if (get_mutex() != nullptr) return;
  auto* created = new ::mutex(m_app, false, nullptr, nullptr);
  ::mutex* expected = nullptr;
  // Two threads may race on the first use: exactly one mutex is kept.
  if (!m_mutex.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) delete created;
}

void object::adopt_creation_reference() {
  m_flags |= flag_shared;
  // Plain subtraction: nobody else can see the object yet.
  m_count.store(m_count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

void object::set_factory_origin(factory_item_base* holder, void* element_start) {
  m_flags |= flag_factory;
  m_holder = holder;
  m_element_start = element_start;
}
