// The shielded stop of a held worker.
#include "quelm/worker_stop.h"

#include "multithreading/thread.h"
#include "multithreading/wait_result.h"

namespace quelm {

// Runs finish and wait under separate handlers, so a finish that raises still gets its wait, and
// stop_and_wait empties the member whether or not the worker ended.
bool stop_worker(::thread* worker, const duration& limit) noexcept {
  if (worker == nullptr) return true;
  try {
    worker->finish();
  } catch (...) {
  }
  try {
    return worker->wait(limit).succeeded();
  } catch (...) {
    return false;
  }
}

bool stop_and_wait(smart_pointer<::thread>& member, const duration& limit) {
  const bool ended = stop_worker(member.get(), limit);
  member.release();
  return ended;
}

}  // namespace quelm
