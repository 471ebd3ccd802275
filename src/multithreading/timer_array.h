// Timers kept by numeric id for an application, every tick of which reaches one receiver.
#pragma once

#include <atomic>

#include "containers/map.h"
#include "multithreading/mutex.h"
#include "multithreading/timer.h"

namespace quelm {

class timer_array : virtual public timer_callback, virtual public object {
public:
  explicit timer_array(quelm::application* app = nullptr);
  timer_array(const timer_array&) = delete;
  timer_array& operator=(const timer_array&) = delete;
  // Deletes every timer and waits for the ticks still running: they use this array's mutex. Not to be
  // called from one of the array's own ticks.
  ~timer_array() override;

  // Replaces any timer of the id by a new one ticking after `elapse_ms` (and every `elapse_ms` when
  // periodic). False, with the id gone, when it cannot be started.
  virtual bool create_timer(uint32 timer_id, uint32 elapse_ms, timer::tick_function_type tick, bool periodic,
                            int32 user_value = 0);
  // Removes the id. A timer in its tick ends after it and is released by it; any other is destroyed
  // here, after waiting for a tick that is still returning. True also for an unknown id.
  virtual bool delete_timer(uint32 timer_id);
  virtual void delete_all_timers();

  int get_count();
  bool has_timer(uint32 timer_id);
  ::mutex& get_timer_mutex() { return m_mutex; }

protected:
  map<uint32, uint32, timer*, timer*> m_map;
  ::mutex m_mutex;
  // Timers given up during their tick that have not been released yet.
  std::atomic<int> m_ticking_orphans{0};
};

}  // namespace quelm
