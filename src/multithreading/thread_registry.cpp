// The thread registry's globals, the running-thread count, quitting and waiting for threads, and
// the module step that makes the registry at start and waits for the threads at the end.
#include "multithreading/thread_registry.h"

#include <atomic>
#include <unordered_set>

#include "containers/comparable_array.h"
#include "multithreading/thread.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "values/datetime.h"

namespace {

// Written by the module start and end (one thread) and by a first thread start outside a module
// start, which goes through g_create_lock.
std::atomic<::mutex*> g_count_mutex{nullptr};
std::atomic<int32> g_thread_count{0};
std::atomic<::mutex*> g_list_mutex{nullptr};
ref_array<thread>* g_thread_list = nullptr;
comparable_eq_array<uint32, uint32>* g_running_ids = nullptr;
std::atomic<::mutex*> g_supporter_mutex{nullptr};

::mutex& id_map_mutex() {
  // Lives for the process: thread entries and ends use it around the registry's life.
  static auto* lock = new ::mutex(nullptr);
  return *lock;
}
std::unordered_set<uint32>& id_map() {
  static auto* ids = new std::unordered_set<uint32>;
  return *ids;
}
::mutex& create_lock() {
  static auto* lock = new ::mutex(nullptr);
  return *lock;
}

uint32 registry_limit_ms(const duration& limit) {
  // Seconds and nanoseconds alone: the kind word is not consulted.
  const int64 ms = limit.get_seconds() * 1000 + limit.get_nanoseconds() / 1000000;
  return ms <= 0 ? 0u : ms >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32>(ms);
}

uint32 registry_now_ms() { return static_cast<uint32>(get_millis()); }

// ---- the module step ----

bool module_thread_waiter_function(uint32 milliseconds) {
  return wait_threads_quit(duration(static_cast<int64>(milliseconds), duration::unit_millisecond));
}

bool setup_threads() {
  create_thread_count();
  create_thread_registry();
  set_module_thread_waiter(&module_thread_waiter_function);
  return true;
}

void teardown_threads() {
  // Threads that did not quit in time still use the registry: it stays for them.
  if (get_thread_count() > 0 || !get_registered_threads().is_empty()) return;
  destroy_thread_registry();
  destroy_thread_count();
}

[[maybe_unused]] const bool g_step_added = add_module_step(&setup_threads, &teardown_threads);

}  // namespace

void create_thread_count() {
  single_lock guard(&create_lock());
  if (g_count_mutex.load() == nullptr) g_count_mutex.store(new ::mutex(nullptr));
  // Threads kept from an earlier module life still count.
  if (g_thread_list == nullptr || g_thread_list->is_empty()) g_thread_count.store(0);
}

void destroy_thread_count() {
  single_lock guard(&create_lock());
  delete g_count_mutex.exchange(nullptr);
}

void create_thread_registry() {
  single_lock guard(&create_lock());
  if (g_list_mutex.load() != nullptr) return;
  g_running_ids = new comparable_eq_array<uint32, uint32>;
  g_thread_list = new ref_array<thread>;
  g_supporter_mutex.store(new ::mutex(nullptr));
  g_list_mutex.store(new ::mutex(nullptr));
}

void destroy_thread_registry() {
  single_lock guard(&create_lock());
  ::mutex* list_mutex = g_list_mutex.exchange(nullptr);
  delete g_thread_list;
  g_thread_list = nullptr;
  delete g_running_ids;
  g_running_ids = nullptr;
  delete list_mutex;
  delete g_supporter_mutex.exchange(nullptr);
}

void ensure_thread_registry() {
  if (g_list_mutex.load() != nullptr && g_count_mutex.load() != nullptr) return;
  create_thread_registry();
  single_lock guard(&create_lock());
  if (g_count_mutex.load() == nullptr) g_count_mutex.store(new ::mutex(nullptr));
}

void increment_thread_count() {
  single_lock guard(g_count_mutex.load());
  g_thread_count.fetch_add(1);
}

void decrement_thread_count() {
  single_lock guard(g_count_mutex.load());
  g_thread_count.fetch_sub(1);
}

int32 get_thread_count() {
  single_lock guard(g_count_mutex.load());
  return g_thread_count.load();
}

::mutex* get_thread_list_mutex() { return g_list_mutex.load(); }
::mutex* get_supporter_mutex() { return g_supporter_mutex.load(); }

ref_array<thread> get_registered_threads() {
  ref_array<thread> copy;
  ::mutex* lock = g_list_mutex.load();
  if (lock == nullptr) return copy;
  single_lock guard(lock);
  if (g_thread_list != nullptr) copy = *g_thread_list;
  return copy;
}

bool is_thread_registered(thread* t) {
  ::mutex* lock = g_list_mutex.load();
  if (lock == nullptr) return false;
  single_lock guard(lock);
  return g_thread_list != nullptr && g_thread_list->contains(t);
}

void register_thread(thread* t, uint32 os_id) {
  single_lock guard(g_list_mutex.load());
  g_running_ids->add(os_id);
  g_thread_list->add(t);
}

void unregister_thread(thread* t, uint32 os_id) {
  ::mutex* lock = g_list_mutex.load();
  if (lock == nullptr) return;
  single_lock guard(lock);
  if (g_running_ids != nullptr) g_running_ids->remove(os_id);
  if (g_thread_list != nullptr) g_thread_list->remove(t);
}

void register_thread_id(uint32 id) {
  single_lock guard(&id_map_mutex());
  id_map().insert(id);
}

void unregister_thread_id(uint32 id) {
  single_lock guard(&id_map_mutex());
  id_map().erase(id);
}

bool is_thread_id_running(uint32 id) {
  single_lock guard(&id_map_mutex());
  return id_map().count(id) != 0;
}

// ---- quitting ----

bool post_quit_thread_object(thread* t) {
  try {
    return t->post_quit();
  } catch (...) {
    return false;
  }
}

bool finish_thread_object_and_wait(thread* t, const duration& limit) {
  try {
    t->post_quit();
  } catch (...) {
  }
  try {
    return t->wait(limit).code() >= 0;
  } catch (...) {
    return false;
  }
}

bool post_quit_thread(thread*& holder) {
  thread* t = holder;
  holder = nullptr;
  if (t == nullptr) return true;
  return post_quit_thread_object(t);
}

bool finish_thread_and_wait(thread*& holder, const duration& limit) {
  thread* t = holder;
  holder = nullptr;
  if (t == nullptr) return true;
  return finish_thread_object_and_wait(t, limit);
}

bool post_quit_current_thread() {
  thread* t = get_thread();
  return post_quit_thread(t);
}

bool finish_and_wait_thread(thread* t, const duration& limit) { return finish_thread_and_wait(t, limit); }

bool finish_and_wait_current_thread(const duration& limit) {
  thread* t = get_thread();
  return finish_thread_and_wait(t, limit);
}

void sleep_current_thread(const duration& length) {
  if (thread* t = get_thread()) t->sleep(length);
}

void pump_current_thread() {
  if (thread* t = get_thread()) t->pump_pending_messages();
}

bool wait_other_threads_end(thread* own, const duration& limit) {
  const uint32 start = registry_now_ms();
  const uint32 total = registry_limit_ms(limit);
  while (registry_now_ms() - start < total) {
    {
      single_lock count_guard(g_count_mutex.load());
      if (g_thread_count.load() <= 0) return true;
      ::mutex* list_mutex = g_list_mutex.load();
      if (list_mutex == nullptr) return true;
      single_lock list_guard(list_mutex);
      const bool own_listed = own != nullptr && g_thread_list->contains(own);
      // The count, kept from the registration to the very end of every thread, has the last
      // word: a thread already out of the list may still be on its way out.
      if (g_thread_count.load() <= (own_listed ? 1 : 0) &&
          (g_thread_list->is_empty() || (g_thread_list->get_size() == 1 && own_listed)))
        return true;
      for (int i = 0; i < g_thread_list->get_size(); ++i) {
        try {
          g_thread_list->element_at(i)->post_quit();
        } catch (...) {
        }
      }
    }
    Sleep(100);
  }
  return false;
}

bool wait_threads_quit(const duration& limit) {
  const uint32 start = registry_now_ms();
  const uint32 total = registry_limit_ms(limit);
  while (registry_now_ms() - start < total) {
    if (get_thread_count() <= 0) return true;
    ::mutex* list_mutex = g_list_mutex.load();
    if (list_mutex == nullptr) return true;
    bool asked = false;
    {
      single_lock list_guard(list_mutex);
      // An empty list with threads still counted: they are past their unregistration and end
      // in a moment; the module must not go under them.
      for (int i = 0; i < g_thread_list->get_size(); ++i) {
        asked = true;
        try {
          g_thread_list->element_at(i)->post_quit();
        } catch (...) {
        }
      }
    }
    Sleep(asked ? 100 : 5);
  }
  return false;
}
