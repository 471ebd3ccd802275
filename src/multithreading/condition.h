// A condition variable with its own critical section, waited on like the other sync objects.
#pragma once

#include "multithreading/critical_section.h"
#include "multithreading/sync_object.h"

struct CONDITION_VARIABLE;

class condition : virtual public sync_object {
public:
  // invalid_argument_exception without an application.
  explicit condition(quelm::application* app);
  ~condition() override;
  condition(const condition&) = delete;
  condition& operator=(const condition&) = delete;

  // not_supported_exception: a condition has no waitable handle.
  HANDLE get_os_handle() const override;
  // Sleeps until woken or the limit passes, holding the condition's critical section around the
  // sleep as the system requires. A caller that tests a state under get_critical_section() and
  // then waits while still holding it loses no wake-up.
  using sync_object::lock;
  bool lock(const duration& limit) override;
  // 0 when woken, -1 when the limit passed, -3 on failure.
  wait_result wait(const duration& limit) override;
  wait_result wait() override;
  bool unlock() override { return true; }
  using sync_object::unlock;

  bool wake_all();
  bool wake_one();
  critical_section& get_critical_section() { return m_section; }

private:
  critical_section m_section;
  CONDITION_VARIABLE* m_variable;
};
