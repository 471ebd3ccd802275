// The stop of a worker an object holds (a department thread, a session): asked to finish, then
// waited for up to a limit, each step shielded so that a teardown goes on whatever the worker does.
#pragma once

#include "containers/smart_pointer.h"

class duration;
class thread;

namespace quelm {

// Asks the worker to finish and waits for it up to the limit, each step shielded. True without a
// worker, else whether the wait succeeded (false when it timed out or raised).
bool stop_worker(::thread* worker, const duration& limit) noexcept;

// stop_worker on the held worker; the member is empty afterwards.
bool stop_and_wait(smart_pointer<::thread>& member, const duration& limit);
// The same for a member that points at a worker another holder keeps alive.
template <class T>
bool stop_and_wait(T*& member, const duration& limit) {
  const bool ended = stop_worker(member, limit);
  member = nullptr;
  return ended;
}

}  // namespace quelm
