// A thread that keeps an application running: at every interval it asks the session's
// application for the application of its id, which starts it when it does not run.
#pragma once

#include "multithreading/thread.h"
#include "values/datetime.h"

namespace quelm {

class application;

class assert_running_task : virtual public ::thread {
public:
  assert_running_task(application* app, const char* app_id);
  ~assert_running_task() override;

  // Checks, then pauses for the interval, while the run flag is set. An exit request met while
  // checking goes to the owning application (its quit) and ends the task; any other failure of a
  // check is ignored.
  int32 run() override;
  // One check; false when the task should end.
  virtual bool check_once();

  string app_id;
  // 4.112 seconds. The pause wakes every pause_step_ms to see whether the task was asked to quit.
  duration interval{int64{4}, int64{112000000}};
  uint32 pause_step_ms = 100;
};

}  // namespace quelm
