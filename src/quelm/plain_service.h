// The simplest service of the framework: its worker (service_base::serve) runs as a long work item
// of the system thread pool; a stop asks the worker to end and waits for it a bounded time.
#pragma once

#include "multithreading/service_base.h"
#include "multithreading/wait_result.h"
#include "values/datetime.h"

class plain_service : virtual public service_base {
public:
  explicit plain_service(quelm::application* app = nullptr);
  ~plain_service() override;

  // start_work; the control is not read.
  void start(uint32 control) override;
  // stop_work; the control is not read.
  void stop(uint32 control) override;

  // Queues serve on the pool, holding the service until it returns; last_error_exception when the
  // pool refuses the item. True when queued.
  bool start_work();
  // Sets the stopping flag and waits for the stop event at most the stop time-out.
  wait_result stop_work();

  // The wait of a stop: whole seconds and the remaining milliseconds as nanoseconds.
  static duration stop_wait(uint32 timeout_ms);
};
