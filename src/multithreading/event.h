// Kernel events: auto-reset (one waiter released per signal) unless built manual-reset.
#pragma once

#include "multithreading/event_base.h"

class event : public event_base {
public:
  // An unnamed event in the given initial state; names and security attributes are not used.
  explicit event(quelm::application* app = nullptr, bool initially_signaled = false, bool manual_reset = false,
                 const char* name = nullptr, SECURITY_ATTRIBUTES* security = nullptr);
  // Shares the source's handle (the source closes it) with a name copy of its own.
  event(const event& source);
  event& operator=(const event&) = delete;

  using sync_object::lock;
  bool lock(const duration& limit) override;
  wait_result wait(const duration& limit) override;
  // Infinite; runtime_error "::dorv::pal::Event::wait: failure" when the wait does not succeed.
  wait_result wait() override;
  bool unlock() override { return true; }
  using sync_object::unlock;

  bool set_event();
  bool reset_event();
};
