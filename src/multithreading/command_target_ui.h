// The records of command routing: the item being updated (`cmd_ui` and the probe `CTestCmdUI`),
// the request being routed (`quelm::cmd_msg`) and the details records a command or an update
// handler receives (`quelm::command`, `quelm::cmd_ui`).
#pragma once

#include "containers/ref_array.h"
#include "multithreading/action_context.h"
#include "multithreading/signal_details.h"
#include "text/id.h"
#include "text/string.h"

class command_target;
class command_target_interface;


// A user-interface item asked whether its command is enabled or checked: a menu item (the menu
// and the item's position in it, and the sub-menu it opens) or another element standing for the
// command (a button or any other control window). The requests are applied through the
// application's window operations.
class cmd_ui : virtual public object {
public:
  explicit cmd_ui(quelm::application* app = nullptr) : object(app) {}

  // Enables or disables the element. A menu item without sub-menu must lie within its menu; an
  // element that is not a menu item needs its window. Either fault raises
  // invalid_argument_exception.
  virtual void enable(bool on = true, const action::context& context = action::context());
  // Checks a menu item (position tested as by enable) or a button window (a window that is not a
  // button is sent nothing); check is 0 unchecked, 1 checked, 2 the radio mark.
  virtual void set_check(int check, const action::context& context = action::context());
  // set_check with 2 when on, 1 when off.
  virtual void set_radio(bool on = true, const action::context& context = action::context());
  virtual void set_selected(bool on = true, const action::context& context = action::context());
  // Sets the window's text; a null text or no window raises invalid_argument_exception.
  virtual void set_text(const char* text, const action::context& context = action::context());

  // Asks the target how the element stands. An empty command id is not routed and answers
  // true; a null target raises invalid_argument_exception. When the target does not answer for
  // the id the element is disabled and the answer is false.
  bool do_update(command_target_interface* ptarget);

  id m_id;
  int32 index = 0;
  int32 index_max = 0;
  void* menu = nullptr;
  void* sub_menu = nullptr;
  void* other = nullptr;
  bool enable_changed = false;

private:
  // A menu item without sub-menu must lie within its menu.
  void check_menu_index() const;
};

// The probe a command is checked with before it runs: it keeps what the handlers asked for and
// applies nothing. Enabled until a handler says otherwise.
class CTestCmdUI : public cmd_ui {
public:
  CTestCmdUI(quelm::application* app, command_target_interface* ptarget) : object(app), cmd_ui(app) {
    m_ptarget = ptarget;
  }

  void enable(bool on = true, const action::context& context = action::context()) override;
  void set_check(int check, const action::context& context = action::context()) override;
  void set_selected(bool on = true, const action::context& context = action::context()) override;
  void set_text(const char* text, const action::context& context = action::context()) override;

  command_target_interface* m_ptarget = nullptr;
  bool enabled = true;
  int check = 0;
  string text;
  bool selected = false;
  bool selected_changed = false;
};

namespace quelm {

// One request being routed: a command (kind 0) or an update-UI request (kind 1).
class cmd_msg : public object {
public:
  static constexpr int kind_command = 0;
  static constexpr int kind_update_cmd_ui = 1;

  // A window message travels as kind 1, as an update request does; an update request is the one
  // that carries its item.
  static constexpr int kind_window_message = 1;

  explicit cmd_msg(quelm::application* app = nullptr) : object(app) {}
  cmd_msg(quelm::application* app, uint32 message) : object(app), m_message(message), m_ekind(kind_window_message) {}
  // A command id from its four 32-bit words, low word first.
  cmd_msg(quelm::application* app, uint32 w0, uint32 w1, uint32 w2, uint32 w3)
      : object(app),
        m_id(id::from_words(static_cast<int64>((uint64{w1} << 32) | w0), static_cast<int64>((uint64{w3} << 32) | w2))) {}

  command_target_interface* m_ptarget = nullptr;
  ::cmd_ui* m_pcmdui = nullptr;
  uint32 m_message = 0;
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
