// A simple thread whose body is one operation, go, started by resuming the thread.
#pragma once

#include "multithreading/simple_thread.h"

class go_thread : virtual public simple_thread {
public:
  explicit go_thread(quelm::application* app = nullptr);

  virtual void go() = 0;

  // Starts the thread at normal priority; a second call throws invalid_argument_exception.
  bool resume() override;
  bool initialize_thread() override;
  // Calls go once.
  int32 run() override;
};
