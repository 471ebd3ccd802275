// Waiting a given time on a one-shot timer.
#pragma once

#include "multithreading/event.h"
#include "multithreading/timer.h"

class timer_event : virtual public timer {
public:
  explicit timer_event(quelm::application* app = nullptr);
  // Stops first: a tick still running uses the event.
  ~timer_event() override;

  // Starts the one-shot timer and waits for its tick. False when the timer cannot be started (nothing
  // would ever end the wait).
  virtual bool wait(uint32 milliseconds);
  using timer::wait;
  // Signals the event.
  bool on_timer() override;

protected:
  event m_event;
};
