// The common base of the framework's waitable synchronisation objects: a kernel handle, an
// ownership flag and an optional name, locked, released and waited on through one interface.
#pragma once

#include "multithreading/wait_result.h"
#include "object_model/object.h"
#include "platform/kernel/win_types.h"
class duration;

struct SECURITY_ATTRIBUTES;

class sync_object : virtual public object {
public:
  explicit sync_object(const char* name = nullptr);
  ~sync_object() override;

  // The handle a wait is made on.
  virtual HANDLE get_os_handle() const;
  // True when a wait within the limit signalled the object (not timed out, failed or abandoned).
  virtual bool lock(const duration& limit);
  virtual bool lock();
  virtual wait_result wait(const duration& limit);
  virtual wait_result wait();
  // A trial lock with zero time, given back at once when it succeeded: true when it failed.
  // On an auto-reset event this consumes a pending signal.
  virtual bool is_locked();
  virtual bool unlock(int32 count, int32* previous_count);
  virtual bool unlock();
  // Whether the calling thread holds the object; kinds that track no owner answer is_locked().
  virtual bool is_held_by_caller() { return is_locked(); }

  const char* get_name() const { return m_name; }
  dump_context& dump(dump_context& context) const override;

protected:
  // Shares the handle of the source without owning it, with a name copy of its own.
  sync_object(const sync_object& source);
  sync_object& operator=(const sync_object&) = delete;
  void close_os_handle() noexcept;

  HANDLE m_os_handle = nullptr;
  char* m_name = nullptr;
  bool m_owns_handle = true;
};

namespace sync_detail {
// A private heap copy of a name (null for null), freed with free_name.
char* copy_name(const char* name);
void free_name(char*& name) noexcept;
// The common dump: "Object <handle> named <name>\n" then the object's own line.
void dump_sync(dump_context& context, HANDLE handle, const char* name);
}  // namespace sync_detail
