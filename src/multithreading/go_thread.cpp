// go_thread.
#include "multithreading/go_thread.h"

// Runs go once on its own thread: resume begins the thread, whose run calls go.
go_thread::go_thread(quelm::application* app) : object(app), thread(app), simple_thread(app) {}

bool go_thread::resume() { return begin(thread_priority_normal, 0, 0, nullptr); }

bool go_thread::initialize_thread() { return true; }

int32 go_thread::run() {
  go();
  return 0;
}
