// A one-shot timer whose tick signals an auto-reset event.
#include "multithreading/timer_event.h"

timer_event::timer_event(quelm::application* app)
    : object(app), timer(app, 0), m_event(app, false, false) {}

timer_event::~timer_event() { stop(true); }

bool timer_event::wait(uint32 milliseconds) {
  if (!start(milliseconds, false)) return false;
  m_event.wait();
  return true;
}

bool timer_event::on_timer() {
  m_event.set_event();
  return true;
}
