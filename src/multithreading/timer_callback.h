// The receiver of every tick of a set of timers.
#pragma once

class timer;

class timer_callback {
public:
  virtual ~timer_callback() = default;
  // Called on the timer's worker thread after the timer's own tick function; true in the base.
  virtual bool on_timer(timer* source);
};
