// Kernel semaphores on the waitable core.
#include "multithreading/semaphore.h"

#include "multithreading/sync_name.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"

// Wraps a kernel semaphore: the constructor creates it under an optional name, and both unlock
// forms end in one ReleaseSemaphore call.
semaphore::semaphore(quelm::application* app, int32 initial_count, int32 maximum_count, const char* name,
                     SECURITY_ATTRIBUTES* security)
    : object(app), sync_object(name) {
  if (m_name == nullptr) m_name = sync_detail::copy_name(name);
  const std::u16string wide = sync_detail::wide_name(name);
  // A null name must reach the kernel as a null pointer, which makes the semaphore unnamed.
  // SYNCHRONIZE is the right waits need, SEMAPHORE_MODIFY_STATE the one ReleaseSemaphore needs.
  m_os_handle = CreateSemaphoreExW(security, initial_count, maximum_count, name != nullptr ? wide.c_str() : nullptr, 0,
                                   SYNCHRONIZE | DELETE | SEMAPHORE_MODIFY_STATE);
  if (m_os_handle == nullptr) throw resource_exception(app);
}

bool semaphore::unlock(int32 count, int32* previous_count) {
  return ReleaseSemaphore(m_os_handle, count, previous_count) != FALSE;
}

bool semaphore::unlock() { return unlock(1, nullptr); }
