// The real clocks of the socket engine.
#include "net/sockets/engine_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace sockets {
namespace {

// Never destroyed: detached sockets' threads may still ask it while the process ends.
const engine_clock& g_real_clock = *new engine_clock;
// Holds a usable clock at every moment, because set_clock swaps in g_real_clock for null, so
// clock() needs no null check.
std::atomic<const engine_clock*> g_clock{&g_real_clock};

}  // namespace

std::int64_t engine_clock::seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Keeps the low 32 bits, so the value wraps after about 49.7 days. Ages must be taken by unsigned
// subtraction: 10 - 4294967290 gives 16.
std::uint32_t engine_clock::milliseconds() const {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::int64_t engine_clock::microseconds() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void engine_clock::pause(std::uint32_t ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const engine_clock& clock() { return *g_clock.load(std::memory_order_acquire); }

// Ownership stays with the caller, and the replacement must outlive its use here.
const engine_clock* set_clock(const engine_clock* replacement) {
  const engine_clock* previous = g_clock.exchange(replacement != nullptr ? replacement : &g_real_clock);
  // The real clock is reported as null, so the result can be handed straight back to restore the
  // earlier state.
  return previous == &g_real_clock ? nullptr : previous;
}

}  // namespace sockets
