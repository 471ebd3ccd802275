// A thread that asks itself to quit when it is destroyed.
#pragma once

#include "multithreading/thread.h"

class simple_thread : virtual public thread {
public:
  explicit simple_thread(quelm::application* app = nullptr);
  // Clears the run flag and posts WM_QUIT to the OS thread when it still has one.
  ~simple_thread() override;

  bool initialize_thread() override;

  int32 m_simple_value;
};
