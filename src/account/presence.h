// User presence: while a user is signed in, the account service hears whether that user is
// active at the computer. Each signed-in user gets a reporter; activity notes the time of the
// last user action, and each check sends a pulse to the account API when the short status
// changes, and otherwise at most once per 10 seconds. The presence department owns the timers
// that give users their reporters (timer 1984) and run the checks (timer 8888). Times are the
// socket engine's monotonic milliseconds, so a test can move them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "multithreading/timer_array.h"
#include "quelm/application.h"

namespace vantorp {
class user;
}

namespace userpresence {

inline constexpr int64 status_active = 1000000006;
inline constexpr int64 status_idle = 1000000025;

class presence : virtual public ::object {
public:
  // Idle after this long without activity; a pulse at least this often.
  static constexpr std::uint32_t idle_after_ms = 20000;
  static constexpr std::uint32_t pulse_every_ms = 10000;

  // A reporter for the user (who owns it); the user counts as active now.
  explicit presence(quelm::application* app = nullptr, ::vantorp::user* reported = nullptr);

  virtual void on_activity();
  // The status from the last activity; a pulse when it changed or the last pulse is 10 s old.
  virtual void check();
  // The pulse request (never for the framework's own servers); its answer is not looked at.
  virtual void pulse();

  std::atomic<std::uint32_t> m_last_activity{0};
  std::atomic<std::uint32_t> m_last_pulse{0};
  std::atomic<int64> m_short_status{status_active};
  string m_long_status;
  // The user reported for: the reporter's owner.
  ::vantorp::user* m_puser = nullptr;
};

class userpresence : virtual public quelm::department, virtual public quelm::timer_array {
public:
  static constexpr std::uint32_t attach_timer_id = 1984;
  static constexpr std::uint32_t check_timer_id = 8888;

  explicit userpresence(quelm::application* app = nullptr);
  ~userpresence() override;

  virtual void stop_all_timers();
  virtual bool finalize_presence();
  virtual void reserved_operation() {}
  virtual bool is_initialized() { return m_initialized.load(); }

  // The start: unless the application says "do_not_initialize_user_presence", runs without
  // users, or is one of the framework's servers, the two timers start. True.
  bool initialize1() override;
  // Both finish steps end presence reporting (the second unless the application runs without
  // users).
  bool finalize1() override;
  bool finalize() override;
  // Timer 1984 gives the signed-in user a reporter; timer 8888 lets it check. Only the current
  // user is looked at: a timer never starts a sign-in.
  bool on_timer(timer* source) override;

  // The session's notification that the user is active.
  virtual void on_user_activity();
  int64 m_activity_count = 0;

  // How often the timers tick.
  std::uint32_t m_attach_period_ms = 2000;
  std::uint32_t m_check_period_ms = 1000;

private:
  // The current user's reporter, taken and given under the lock: the two timers tick on threads
  // of their own.
  smart_pointer<presence> reporter(bool attach);
  std::atomic<bool> m_initialized{false};
  std::mutex m_reporter_lock;
};

}  // namespace userpresence
