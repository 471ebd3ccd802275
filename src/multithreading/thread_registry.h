// The process-wide thread registry (thread list, running-id list and map, the running-thread
// count, the supporter mutex) and the free functions that ask threads to quit and wait for them.
#pragma once

#include "containers/ref_array.h"
#include "object_model/types.h"

class duration;
class thread;

// ---- the registry's globals (made by the module start, kept while threads still run) ----
void create_thread_count();
void destroy_thread_count();
void create_thread_registry();
void destroy_thread_registry();
// Makes what is missing of the registry; threads started outside a module start use it.
void ensure_thread_registry();
void increment_thread_count();
void decrement_thread_count();
int32 get_thread_count();

// The locks of the registry (null while it does not exist).
::mutex* get_thread_list_mutex();
::mutex* get_supporter_mutex();
// A copy of the thread list taken under its mutex.
ref_array<thread> get_registered_threads();
bool is_thread_registered(thread* t);
// Under the thread-list mutex: adds the thread and its id / removes every occurrence of both.
void register_thread(thread* t, uint32 os_id);
void unregister_thread(thread* t, uint32 os_id);

// The running-id map: ids of OS threads that are inside the framework's thread entry.
void register_thread_id(uint32 id);
void unregister_thread_id(uint32 id);
bool is_thread_id_running(uint32 id);

// ---- asking threads to quit ----
// The holder is cleared whatever the outcome. True when it was empty; else the result of
// post_quit (false when that throws).
bool post_quit_thread(thread*& holder);
// post_quit, then a wait of the duration: true when the thread ended within it.
bool finish_thread_and_wait(thread*& holder, const duration& limit);
bool post_quit_current_thread();
bool finish_and_wait_thread(thread* t, const duration& limit);
bool finish_and_wait_current_thread(const duration& limit);
void sleep_current_thread(const duration& length);
void pump_current_thread();

// Asks every registered thread to quit about every 100 ms until none is left but the own
// thread, or the limit passed (false).
bool wait_other_threads_end(thread* own, const duration& limit);
// The same for callers outside the thread list (the module end): true when no framework thread
// runs any more.
bool wait_threads_quit(const duration& limit);

// The smart-pointer forms: the pointer is cleared (its reference released) whatever the outcome.
template <class T>
class smart_pointer;
template <class T>
bool post_quit_thread(smart_pointer<T>& holder);
template <class T>
bool finish_thread_and_wait(smart_pointer<T>& holder, const duration& limit);

bool post_quit_thread_object(thread* t);
bool finish_thread_object_and_wait(thread* t, const duration& limit);

template <class T>
bool post_quit_thread(smart_pointer<T>& holder) {
  if (holder.get() == nullptr) return true;
  const bool result = post_quit_thread_object(holder.get());
  holder.release();
  return result;
}

template <class T>
bool finish_thread_and_wait(smart_pointer<T>& holder, const duration& limit) {
  if (holder.get() == nullptr) return true;
  const bool result = finish_thread_object_and_wait(holder.get(), limit);
  holder.release();
  return result;
}
