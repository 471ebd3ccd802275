// An event that stays signalled, releasing every waiter, until it is reset.
#pragma once

#include "multithreading/event.h"

class manual_reset_event : public event {
public:
  explicit manual_reset_event(quelm::application* app = nullptr, bool initially_signaled = false)
      : event(app, initially_signaled, true) {}
  manual_reset_event(const manual_reset_event& source) = default;
};
