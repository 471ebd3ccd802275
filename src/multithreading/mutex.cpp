// Sync objects over the kernel's critical sections.
#include "multithreading/mutex.h"

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"


namespace {

constexpr DWORD section_spin_count = 4000;

// Critical sections live in the process heap: they back the framework heaps themselves.
CRITICAL_SECTION* new_section() {
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(CRITICAL_SECTION));
  if (block == nullptr) throw memory_exception(get_thread_app());
  auto* section = static_cast<CRITICAL_SECTION*>(block);
  if (!critical_section::init(section)) {
    HeapFree(GetProcessHeap(), 0, block);
    throw memory_exception(get_thread_app());
  }
  return section;
}

void delete_section(CRITICAL_SECTION* section) {
  if (section == nullptr) return;
  DeleteCriticalSection(section);
  HeapFree(GetProcessHeap(), 0, section);
}

bool lock_section(CRITICAL_SECTION* section, uint32 wait_ms) {
  if (wait_ms == lock_wait_infinite) {
    EnterCriticalSection(section);
    return true;
  }
  if (TryEnterCriticalSection(section)) return true;
  // Timed waits poll until the threads subsystem's waitable core takes this over.
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  while (GetTickCount64() < deadline) {
    Sleep(1);
    if (TryEnterCriticalSection(section)) return true;
  }
  return false;
}

bool owned_by_caller(const CRITICAL_SECTION* section) {
  return __atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) == GetCurrentThreadId();
}

}  // namespace

sync_object::~sync_object() = default;

bool sync_object::is_locked() {
  if (!lock(0)) return true;
  unlock();
  return false;
}

bool sync_object::is_held_by_caller() { return is_locked(); }

mutex::mutex(quelm::application* owner, bool initially_owned, const char* name, SECURITY_ATTRIBUTES*)
    : m_owner(owner), m_section(nullptr) {
  // Named mutexes are shared between processes; they come with the waitable core (lock files).
  if (name != nullptr) throw not_supported_exception(owner);
  m_section = new_section();
  if (initially_owned) EnterCriticalSection(m_section);
}

mutex::mutex(const mutex& source) : sync_object(), m_owner(source.m_owner), m_section(new_section()) {}

mutex::~mutex() { delete_section(m_section); }

bool mutex::lock(uint32 wait_ms) { return lock_section(m_section, wait_ms); }

bool mutex::unlock() {
  if (!owned_by_caller(m_section)) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  LeaveCriticalSection(m_section);
  return true;
}

bool mutex::is_owned_by_current_thread() const { return owned_by_caller(m_section); }

critical_section::critical_section() : m_section(new_section()) {}

critical_section::~critical_section() { delete_section(m_section); }

bool critical_section::init(CRITICAL_SECTION* section) {
  return InitializeCriticalSectionEx(section, section_spin_count, 0) != FALSE;
}

bool critical_section::lock(uint32 wait_ms) { return lock_section(m_section, wait_ms); }

bool critical_section::is_held_by_caller() { return owned_by_caller(m_section); }

bool critical_section::unlock() {
  if (!owned_by_caller(m_section)) return false;
  LeaveCriticalSection(m_section);
  return true;
}

single_lock::single_lock(sync_object* object, bool lock_now) : m_object(object) {
  if (lock_now) lock();
}

single_lock::~single_lock() { unlock(); }

bool single_lock::lock(uint32 wait_ms) {
  if (m_acquired) return true;
  m_acquired = m_object == nullptr || m_object->lock(wait_ms);
  return m_acquired;
}

bool single_lock::unlock() {
  if (!m_acquired || m_object == nullptr) return true;
  try {
    m_object->unlock();
  } catch (...) {
  }
  m_acquired = false;
  return true;
}
