// simple_thread.
#include "multithreading/simple_thread.h"

#include "multithreading/thread_registry.h"

simple_thread::simple_thread(quelm::application* app) : object(app), thread(app), m_simple_value(0xE880) {}

simple_thread::~simple_thread() {
  thread* self = this;
  try {
    post_quit_thread(self);
  } catch (...) {
  }
}

bool simple_thread::initialize_thread() { return true; }
