// The socket engine's clocks: calendar seconds for time-outs and close times, 32-bit monotonic
// milliseconds for connection ages, monotonic microseconds for timed events, and the pauses of
// retry schedules. One replaceable source, so the time rules can be tested without waiting.
#pragma once

#include <cstdint>

namespace sockets {

class engine_clock {
public:
  virtual ~engine_clock() = default;
  virtual std::int64_t seconds() const;
  virtual std::uint32_t milliseconds() const;
  virtual std::int64_t microseconds() const;
  // Waits that long; a test clock moves its own time on instead.
  virtual void pause(std::uint32_t milliseconds) const;
};

// The clock in force (the real one unless a test installed its own).
const engine_clock& clock();
// Installs a clock (null: the real one again); returns the previous one.
const engine_clock* set_clock(const engine_clock* replacement);

}  // namespace sockets
