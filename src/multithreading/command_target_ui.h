// The records of command routing: the item being updated (`cmd_ui` and the probe `CTestCmdUI`),
// the request being routed (`quelm::cmd_msg`) and the details records a command or an update
// handler receives (`quelm::command`, `quelm::cmd_ui`).
#pragma once

#include "containers/ref_array.h"
#include "multithreading/action_context.h"
#include "multithreading/signal_details.h"
#include "text/id.h"

class command_target;
class command_target_interface;


// A user-interface item asked whether its command is enabled or checked.
class cmd_ui : virtual public object {
public:
  explicit cmd_ui(quelm::application* app = nullptr) : object(app) {}

  virtual void enable(bool on = true, const action::context& context = action::context());
  virtual void set_check(int check, const action::context& context = action::context());

  id m_id;
  command_target_interface* m_ptarget = nullptr;
  bool m_bEnabled = false;
  bool m_bEnableChanged = false;
  int m_iCheck = 0;
  bool m_bCheckChanged = false;
};

// The probe a command is checked with before it runs: enabled until a handler says otherwise.
class CTestCmdUI : public cmd_ui {
public:
  CTestCmdUI(quelm::application* app, command_target_interface* ptarget) : object(app), cmd_ui(app) {
    m_ptarget = ptarget;
    m_bEnabled = true;
  }
};

namespace quelm {

// One request being routed: a command (kind 0) or an update-UI request (kind 1).
class cmd_msg : public object {
public:
  static constexpr int kind_command = 0;
  static constexpr int kind_update_cmd_ui = 1;

  explicit cmd_msg(quelm::application* app = nullptr) : object(app) {}

  command_target_interface* m_ptarget = nullptr;
  ::cmd_ui* m_pcmdui = nullptr;
  id m_id;
  int m_ekind = kind_command;
  // The targets already visited by this request.
  ref_array<command_target> m_commandtargetptraHandling;
};

// The record a command handler receives.
class command : public ::signal_details {
public:
  explicit command(class ::signal* psignal) : ::signal_details(psignal) {}
  id m_id;
};

// The record an update-UI handler receives.
class cmd_ui : public ::signal_details {
public:
  explicit cmd_ui(class ::signal* psignal) : ::signal_details(psignal) {}
  ::cmd_ui* m_pcmdui = nullptr;
};

}  // namespace quelm
