// The thread counts of fork counts, the wait for a fork count's threads and the application's
// forked call.
#include "multithreading/forking_thread.h"

#include <algorithm>

#include "object_model/module.h"

int32 fork_count_threads(int32 count) {
  thread* current = get_thread();
  int32 n = current == nullptr || current->tools_disabled() ? 1 : get_process_affinity_count();
  n = std::min(count, n);
  return n <= 0 ? 1 : n;
}

uint32 fork_count_affinity(int32 i) { return get_process_affinity_bit(i); }

void fork_count_group::wait() {
  for (smart_pointer<thread>& started : m_threads) started->wait();
  m_threads.clear();
}

smart_pointer<forking_thread<application_fork_closure>> fork_application_call(quelm::application* app,
                                                                               application_fork_closure closure) {
  return fork(app, std::move(closure));
}
