// The smallest complete program object of the lowest layer: a system with its own run protocol.
// main runs the start-up steps (pre-start, pre-run, handles, introduction), then the message
// loop, and records the exit code.
#pragma once

#include "platform/user/user.h"
#include "quelm/application.h"

namespace quelm {

class simple_app : virtual public quelm::system {
public:
  simple_app();
  ~simple_app() override;

  // The whole run; a failed start gives -1 unless a step already set a code, and nothing
  // escapes.
  int32 main() override;
  // An exit code: anything but 0 ends main with it, before the application's pre-run.
  virtual int32 pre_start() { return 0; }
  virtual bool intro() { return true; }
  // Gets, translates and dispatches messages until WM_QUIT (0) or a failure (-1).
  virtual int32 message_loop();
  // Records the application's exit step as the exit code, -1 when it throws.
  virtual bool end();

  MSG m_msg{};
};

}  // namespace quelm
