// The sync-object base: handle ownership, the name copy, the common waits and the dump.
#include "multithreading/sync_object.h"

#include <cstdlib>
#include <cstring>

#include "multithreading/single_lock.h"
#include "object_model/exception/dump_context.h"
#include "platform/kernel/kernel_sync.h"
#include "values/datetime.h"

namespace sync_detail {

char* copy_name(const char* name) {
  if (name == nullptr) return nullptr;
  const std::size_t size = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, name, size);
  return copy;
}

void free_name(char*& name) noexcept {
  std::free(name);
  name = nullptr;
}

void dump_sync(dump_context& context, HANDLE handle, const char* name) {
  context << "Object " << static_cast<int>(reinterpret_cast<std::intptr_t>(handle)) << " named "
          << (name != nullptr ? name : "") << "\n";
}

}  // namespace sync_detail

sync_object::sync_object(const char* name) : m_name(sync_detail::copy_name(name)) {}

sync_object::sync_object(const sync_object& source)
    : object(source), m_os_handle(source.m_os_handle), m_name(sync_detail::copy_name(source.m_name)),
      m_owns_handle(false) {}

sync_object::~sync_object() {
  close_os_handle();
  sync_detail::free_name(m_name);
}

void sync_object::close_os_handle() noexcept {
  if (m_owns_handle && m_os_handle != nullptr) CloseHandle(m_os_handle);
  m_os_handle = nullptr;
}

HANDLE sync_object::get_os_handle() const { return m_os_handle; }

bool sync_object::lock(const duration& limit) { return wait(limit).code() >= 0; }

bool sync_object::lock() { return lock(duration::infinite()); }

wait_result sync_object::wait(const duration& limit) {
  return wait_result(WaitForSingleObjectEx(get_os_handle(), wait_milliseconds(limit), FALSE), 1);
}

wait_result sync_object::wait() { return wait(duration::infinite()); }

bool sync_object::is_locked() {
  single_lock trial(this, false);
  if (!trial.lock(duration(int64{0}, int64{0}))) return true;
  trial.unlock();
  return false;
}

bool sync_object::unlock(int32, int32*) { return true; }

bool sync_object::unlock() { return true; }

dump_context& sync_object::dump(dump_context& context) const {
  sync_detail::dump_sync(context, m_os_handle, m_name);
  return object::dump(context);
}
