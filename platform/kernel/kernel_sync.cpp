// The waitable core: events, mutexes and semaphores behind one lock, with a condition variable per
// waiting thread registered on every object it waits for.
#include "platform/kernel/kernel_sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

enum class sync_kind : std::uint32_t { event, mutex, semaphore };

struct owner_record;

struct waiter {
  std::condition_variable changed;
};

struct sync_object {
  sync_kind kind;
  // References: the handle, every wait in progress and an owning thread's record.
  std::uint32_t refs = 1;
  std::vector<waiter*> waiters;
  // event
  bool manual_reset = false;
  bool signalled = false;
  // mutex
  owner_record* owner = nullptr;
  std::uint32_t recursion = 0;
  bool abandoned = false;
  // semaphore
  LONG count = 0;
  LONG maximum = 0;
};

// Leaked on purpose: threads that end during process exit still abandon their mutexes through these.
std::mutex& core_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Handles are serial numbers above every user-space address, never reused, so that a stale handle
// is refused rather than taken for a later object (or for a file handle, which is an address).
std::unordered_map<std::uintptr_t, sync_object*>& live_objects() {
  static auto* map = new std::unordered_map<std::uintptr_t, sync_object*>;
  return *map;
}
std::uintptr_t g_next_handle = std::uintptr_t{1} << 62;

// Under the core lock.
HANDLE add_handle(sync_object* object) {
  g_next_handle += 4;
  live_objects().emplace(g_next_handle, object);
  return reinterpret_cast<HANDLE>(g_next_handle);
}

void release_ref(sync_object* object) {
  if (--object->refs == 0) {
    delete object;
  }
}

void notify(sync_object* object) {
  for (waiter* w : object->waiters) w->changed.notify_one();
}

// The mutexes a thread owns; when the thread ends they are abandoned.
struct owner_record {
  std::vector<sync_object*> owned;
  ~owner_record() {
    std::lock_guard guard(core_lock());
    for (sync_object* object : owned) {
      if (object->owner == this) {
        object->owner = nullptr;
        object->recursion = 0;
        object->abandoned = true;
        notify(object);
      }
      release_ref(object);
    }
    owned.clear();
  }
};

thread_local owner_record t_owner;

DWORD fail(DWORD code) {
  SetLastError(code);
  return code;
}

bool has_name(LPCSTR name) { return name != nullptr && name[0] != '\0'; }
bool has_name(LPCWSTR name) { return name != nullptr && name[0] != u'\0'; }

HANDLE publish(sync_object* object) {
  std::lock_guard guard(core_lock());
  return add_handle(object);
}

// Under the core lock.
sync_object* find(HANDLE handle) {
  auto it = live_objects().find(reinterpret_cast<std::uintptr_t>(handle));
  return it == live_objects().end() ? nullptr : it->second;
}

sync_object* find(HANDLE handle, sync_kind kind) {
  sync_object* object = find(handle);
  return object != nullptr && object->kind == kind ? object : nullptr;
}

// Under the core lock.
bool can_take(const sync_object* object, const owner_record* me) {
  switch (object->kind) {
    case sync_kind::event:
      return object->signalled;
    case sync_kind::semaphore:
      return object->count > 0;
    case sync_kind::mutex:
      return object->owner == nullptr || (object->owner == me && object->recursion < 0x7FFFFFFFu);
  }
  return false;
}

// Under the core lock; returns true when the take ends an abandonment.
bool take(sync_object* object, owner_record* me) {
  switch (object->kind) {
    case sync_kind::event:
      if (!object->manual_reset) object->signalled = false;
      return false;
    case sync_kind::semaphore:
      --object->count;
      return false;
    case sync_kind::mutex: {
      if (object->owner == nullptr) {
        object->owner = me;
        ++object->refs;
        me->owned.push_back(object);
      }
      ++object->recursion;
      const bool was_abandoned = object->abandoned;
      object->abandoned = false;
      return was_abandoned;
    }
  }
  return false;
}

HANDLE create_event(BOOL manual_reset, BOOL initial_state) {
  auto* object = new (std::nothrow) sync_object{};
  if (object == nullptr) {
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  object->kind = sync_kind::event;
  object->manual_reset = manual_reset != FALSE;
  object->signalled = initial_state != FALSE;
  return publish(object);
}

HANDLE create_mutex(bool initial_owner) {
  auto* object = new (std::nothrow) sync_object{};
  if (object == nullptr) {
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  object->kind = sync_kind::mutex;
  owner_record* me = &t_owner;
  std::lock_guard guard(core_lock());
  if (initial_owner) take(object, me);
  // A fresh object: no mutex of that name existed.
  SetLastError(ERROR_SUCCESS);
  return add_handle(object);
}

HANDLE create_semaphore(LONG initial_count, LONG maximum_count) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* object = new (std::nothrow) sync_object{};
  if (object == nullptr) {
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  object->kind = sync_kind::semaphore;
  object->count = initial_count;
  object->maximum = maximum_count;
  return publish(object);
}

DWORD wait_core(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    fail(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  owner_record* me = &t_owner;
  sync_object* objects[MAXIMUM_WAIT_OBJECTS];
  std::unique_lock lock(core_lock());
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = find(handles[i]);
    if (objects[i] == nullptr) {
      fail(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Taking one object twice in one atomic step has no meaning.
    if (wait_all && std::find(objects, objects + i, objects[i]) != objects + i) {
      fail(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  for (DWORD i = 0; i < count; ++i) ++objects[i]->refs;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  waiter self;
  bool registered = false;
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    bool done = false;
    if (wait_all) {
      bool all = true;
      for (DWORD i = 0; i < count && all; ++i) all = can_take(objects[i], me);
      if (all) {
        DWORD abandoned_index = count;
        for (DWORD i = 0; i < count; ++i) {
          if (take(objects[i], me) && abandoned_index == count) abandoned_index = i;
        }
        result = abandoned_index < count ? WAIT_ABANDONED_0 + abandoned_index : WAIT_OBJECT_0;
        done = true;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (can_take(objects[i], me)) {
          result = take(objects[i], me) ? WAIT_ABANDONED_0 + i : WAIT_OBJECT_0 + i;
          done = true;
          break;
        }
      }
    }
    if (done) break;
    if (milliseconds == 0) break;
    if (!registered) {
      for (DWORD i = 0; i < count; ++i) objects[i]->waiters.push_back(&self);
      registered = true;
    }
    if (milliseconds == INFINITE) {
      self.changed.wait(lock);
    } else if (self.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: a change may have come together with the deadline.
      milliseconds = 0;
    }
  }
  for (DWORD i = 0; i < count; ++i) {
    if (registered) {
      auto& list = objects[i]->waiters;
      auto it = std::find(list.begin(), list.end(), &self);
      if (it != list.end()) list.erase(it);
    }
    release_ref(objects[i]);
  }
  return result;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return create_event(manual_reset, initial_state);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return create_event(manual_reset, initial_state);
}

BOOL SetEvent(HANDLE event) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(event, sync_kind::event);
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->signalled = true;
  notify(object);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(event, sync_kind::event);
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->signalled = false;
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return create_mutex(initial_owner != FALSE);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return create_mutex(initial_owner != FALSE);
}

HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if ((flags & ~CREATE_MUTEX_INITIAL_OWNER) != 0) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_mutex((flags & CREATE_MUTEX_INITIAL_OWNER) != 0);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  fail(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
  return nullptr;
}

BOOL ReleaseMutex(HANDLE mutex) {
  owner_record* me = &t_owner;
  std::lock_guard guard(core_lock());
  sync_object* object = find(mutex, sync_kind::mutex);
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->owner != me) {
    fail(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--object->recursion == 0) {
    object->owner = nullptr;
    auto it = std::find(me->owned.begin(), me->owned.end(), object);
    if (it != me->owned.end()) me->owned.erase(it);
    notify(object);
    release_ref(object);  // the owner's reference; the handle still holds one
  }
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCSTR name) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return create_semaphore(initial_count, maximum_count);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return create_semaphore(initial_count, maximum_count);
}

HANDLE CreateSemaphoreExW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name,
                          DWORD flags, DWORD) {
  if (has_name(name)) {
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (flags != 0) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_semaphore(initial_count, maximum_count);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(semaphore, sync_kind::semaphore);
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (release_count <= 0) {
    fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Compared without overflow: the count stays as it was when the release would pass the maximum.
  if (release_count > object->maximum - object->count) {
    fail(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previous_count != nullptr) *previous_count = object->count;
  object->count += release_count;
  notify(object);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) { return wait_core(1, &object, false, milliseconds); }

DWORD WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL) {
  return wait_core(1, &object, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  return wait_core(count, handles, wait_all != FALSE, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds, BOOL) {
  return wait_core(count, handles, wait_all != FALSE, milliseconds);
}

namespace platform {

bool close_sync_handle(HANDLE handle) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(handle);
  if (object == nullptr) return false;
  live_objects().erase(reinterpret_cast<std::uintptr_t>(handle));
  release_ref(object);
  return true;
}

}  // namespace platform

// ---- condition variables --------------------------------------------------------------------
// The variable itself is a wake counter; sleepers wait on one of a few shared condition
// variables picked by its address, so a variable needs no teardown (the system offers none).
namespace {

struct condition_stripe {
  std::mutex lock;
  std::condition_variable changed;
};

condition_stripe& stripe_of(const CONDITION_VARIABLE* variable) {
  static auto* stripes = new condition_stripe[16];
  return stripes[(reinterpret_cast<std::uintptr_t>(variable) >> 4) % 16];
}

std::uintptr_t& wake_count(PCONDITION_VARIABLE variable) { return *reinterpret_cast<std::uintptr_t*>(&variable->Ptr); }

}  // namespace

void InitializeConditionVariable(PCONDITION_VARIABLE variable) { variable->Ptr = nullptr; }

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section, DWORD milliseconds) {
  if (variable == nullptr || section == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) != GetCurrentThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  condition_stripe& stripe = stripe_of(variable);
  std::unique_lock lock(stripe.lock);
  // Read while the section is held: a wake sent after the caller tested its state counts.
  const std::uintptr_t seen = wake_count(variable);
  const LONG depth = section->RecursionCount;
  for (LONG i = 0; i < depth; ++i) LeaveCriticalSection(section);
  bool woken = true;
  if (milliseconds == INFINITE) {
    stripe.changed.wait(lock, [&] { return wake_count(variable) != seen; });
  } else {
    woken = stripe.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [&] { return wake_count(variable) != seen; });
  }
  lock.unlock();
  for (LONG i = 0; i < depth; ++i) EnterCriticalSection(section);
  if (!woken) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

void WakeConditionVariable(PCONDITION_VARIABLE variable) { WakeAllConditionVariable(variable); }

void WakeAllConditionVariable(PCONDITION_VARIABLE variable) {
  condition_stripe& stripe = stripe_of(variable);
  {
    std::lock_guard guard(stripe.lock);
    ++wake_count(variable);
  }
  stripe.changed.notify_all();
}

namespace platform {

bool mutex_owned_by_caller(HANDLE mutex) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(mutex, sync_kind::mutex);
  return object != nullptr && object->owner == &t_owner;
}

}  // namespace platform
