// The keep-running task.
#include "quelm/assert_running_task.h"

#include "multithreading/microsecond_clock.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "quelm/session.h"

namespace quelm {

// A null id is kept as an empty string, so check_once always has a text to pass.
assert_running_task::assert_running_task(application* app, const char* id)
    : object(app), ::thread(app), app_id(id != nullptr ? id : "") {}

assert_running_task::~assert_running_task() = default;

bool assert_running_task::check_once() {
  application* owner = get_app();
  if (owner == nullptr) return false;
  // The session is asked where there is one; otherwise the owner is asked directly.
  application* asked = owner->get_session() != nullptr ? static_cast<application*>(owner->get_session()) : owner;
  try {
    asked->assert_running(app_id.c_str());
  } catch (const exit_exception&) {
    owner->post_quit();
    return false;
  } catch (...) {
  }
  return true;
}

int32 assert_running_task::run() {
  // Whole milliseconds: 4 s and 112000000 ns give 4 * 1000 + 112 = 4112, the same value an
  // infinite interval falls back to.
  const uint64 interval_ms = interval.is_infinite()
                                 ? 4112
                                 : static_cast<uint64>(interval.get_seconds()) * 1000 +
                                       static_cast<uint64>(interval.get_nanoseconds()) / 1000000;
  while (get_run()) {
    if (!check_once()) break;
    const uint64 start = get_nanos() / 1000000;
    while (get_run() && get_nanos() / 1000000 - start < interval_ms) {
      // With 4100 of 4112 ms gone, the last sleep is 12 ms. Should the time run out just before
      // this line, the unsigned result wraps to a huge number and the sleep is still only
      // pause_step_ms.
      const uint64 left = interval_ms - (get_nanos() / 1000000 - start);
      Sleep(static_cast<DWORD>(left < pause_step_ms ? left : pause_step_ms));
    }
  }
  return 0;
}

}  // namespace quelm
