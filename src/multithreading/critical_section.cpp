// Critical sections in the process heap and their scoped lock.
#include "multithreading/critical_section.h"

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"

namespace {

// Each critical_section owns one heap block, which new_section allocates and initialises and the
// destructor deletes and frees. lock and try_lock enter it, and unlock leaves it one level at a
// time after checking that the caller is the owner. The scoped lock pairs the two across its
// lifetime and does nothing for a null section.
constexpr DWORD section_spin_count = 4000;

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

}  // namespace

critical_section::critical_section() : m_section(new_section()) {}

critical_section::~critical_section() {
  DeleteCriticalSection(m_section);
  HeapFree(GetProcessHeap(), 0, m_section);
}

bool critical_section::init(CRITICAL_SECTION* section) {
  return InitializeCriticalSectionEx(section, section_spin_count, 0) != FALSE;
}

void critical_section::lock() { EnterCriticalSection(m_section); }

bool critical_section::try_lock() { return TryEnterCriticalSection(m_section) != FALSE; }

// A relaxed read is enough here: other threads may change the owner meanwhile, but only the
// calling thread can put its own id there or clear it.
bool critical_section::is_held_by_caller() const {
  return __atomic_load_n(&m_section->OwningThread, __ATOMIC_RELAXED) == GetCurrentThreadId();
}

bool critical_section::unlock() {
  if (!is_held_by_caller()) return false;
  LeaveCriticalSection(m_section);
  return true;
}

critical_section_lock::critical_section_lock(critical_section* section) : m_section(section) {
  if (m_section != nullptr) m_section->lock();
}

critical_section_lock::~critical_section_lock() {
  if (m_section != nullptr) m_section->unlock();
}
