// The lowest layer's simple application.
#include "quelm/simple_app.h"

#include "quelm/thread_utilities.h"

namespace quelm {

simple_app::simple_app() = default;
simple_app::~simple_app() = default;

int32 simple_app::main() {
  record_standard_handles();
  try {
    set_exit_code(pre_start());
    if (get_exit_code() != 0) return get_exit_code();
    MSG peek{};
    // Peeking makes Windows create the thread's message queue, so messages posted to the thread
    // before the loop starts have somewhere to go; PM_NOREMOVE leaves them waiting.
    PeekMessageA(&peek, nullptr, 0, 0xFFFFFFFFu, PM_NOREMOVE);
    if (!quelm::application::pre_run()) {
      if (get_exit_code() == 0) set_exit_code(-1);
      return get_exit_code();
    }
    SetCurrentHandles();
    if (!intro()) {
      if (get_exit_code() == 0) set_exit_code(-1);
      return get_exit_code();
    }
    set_exit_code(run());
    // The exit step's result replaces run's: when run gives 3 and exit_instance gives 0, main
    // answers 0.
    end();
  } catch (...) {
    if (get_exit_code() == 0) set_exit_code(-1);
  }
  return get_exit_code();
}

int32 simple_app::message_loop() {
  for (;;) {
    // BOOL has three outcomes here; a plain truth test would take -1 for a message and dispatch
    // whatever m_msg held.
    const BOOL got = GetMessageA(&m_msg, nullptr, 0, 0);
    if (got == 0) return 0;
    if (got == -1) return -1;
    TranslateMessage(&m_msg);
    DispatchMessageA(&m_msg);
  }
}

bool simple_app::end() {
  try {
    set_exit_code(exit_instance());
  } catch (...) {
    set_exit_code(-1);
  }
  return true;
}

}  // namespace quelm
