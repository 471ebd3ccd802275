// Routing of commands and update-UI requests.
#include "multithreading/command_target.h"
#include "quelm/application.h"
#include "quelm/session.h"

// Routes commands and update-UI requests to the handlers registered on a target. on_command and
// on_update_cmd_ui wrap their argument in a message for route_command, which collects the matching
// handlers under the signal mutex and then emits to them one after another. Before a command is
// emitted, the same target is asked for the item's state through a probe, so a handler that
// disables the item also stops the command. The cmd_ui methods are the receiving end: handlers
// call them to apply state to a menu item or window, while the probe merely records it.
bool command_target_interface::command_signalid::matches(const signalid* probe) const {
  const auto* other = dynamic_cast<const command_signalid*>(probe);
  return other != nullptr && other->m_id == m_id;
}

signalid* command_target_interface::command_signalid::clone() { return adopt_new(new command_signalid(*this)); }

bool command_target_interface::command_signalrange::is_same(const signalid* other) const {
  const auto* range = dynamic_cast<const command_signalrange*>(other);
  return range != nullptr && range->first == first && range->last == last;
}

// Both ends are inclusive and compared as 64-bit values: with first 100 and last 110, the ids 100
// and 110 match and 111 does not. An id that is not an integer matches no range.
bool command_target_interface::command_signalrange::matches(const signalid* probe) const {
  const auto* key = dynamic_cast<const command_signalid*>(probe);
  if (key == nullptr || !key->m_id.is_integer()) return false;
  const int64 value = key->m_id.as_int64();
  return static_cast<int64>(first) <= value && value <= static_cast<int64>(last);
}

signalid* command_target_interface::command_signalrange::clone() {
  return adopt_new(new command_signalrange(*this));
}

command_target_interface::command_target_interface(const command_target_interface& source)
    : object(source.get_app()),
      signalizable(source),
      ::message::dispatch(source),
      m_signalida(source.m_signalida),
      m_dispatchUpdateCmdUi(source.m_dispatchUpdateCmdUi),
      m_dispatchCommand(source.m_dispatchCommand) {}

command_target_interface::~command_target_interface() = default;

bool command_target_interface::on_command(const id& command_id) {
  quelm::cmd_msg msg(get_app());
  msg.m_ekind = quelm::cmd_msg::kind_command;
  msg.m_id = command_id;
  msg.m_ptarget = this;
  return route_command(&msg);
}

bool command_target_interface::on_update_cmd_ui(::cmd_ui* pcmdui) {
  if (pcmdui == nullptr) return false;
  quelm::cmd_msg msg(get_app());
  msg.m_ekind = quelm::cmd_msg::kind_update_cmd_ui;
  msg.m_pcmdui = pcmdui;
  msg.m_id = pcmdui->m_id;
  msg.m_ptarget = this;
  return route_command(&msg);
}

void command_target_interface::get_signal_items(int kind, ::dispatch::signal_item_ptr_array& output,
                                                const id& command_id) {
  const command_signalid probe(command_id);
  ::dispatch& table = kind == quelm::cmd_msg::kind_command ? m_dispatchCommand : m_dispatchUpdateCmdUi;
  // The lock's scope ends with this lookup. Callers emit from their own collected array
  // afterwards, so handlers do not run inside this scope.
  single_lock lock(get_signal_mutex());
  // An entry's own key is one of the registered keys, so one matching key is enough to look;
  // the table is scanned once and each entry collected once.
  for (int i = 0; i < m_signalida.get_size(); ++i) {
    const signalid* key = m_signalida.get_data()[i].get();
    if (key != nullptr && key->matches(&probe)) {
      table.m_signal_itema.collect(&probe, output);
      break;
    }
  }
}

bool command_target_interface::emit_command(const id& command_id) {
  ::dispatch::signal_item_ptr_array items;
  get_signal_items(quelm::cmd_msg::kind_command, items, command_id);
  bool handled = false;
  for (int i = 0; i < items.get_size(); ++i) {
    // Each handler gets a fresh record, and the loop goes on after one has handled the command, so
    // every collected handler runs. The result is true if at least one of them reported success.
    quelm::command record(items.get_data()[i]->m_psignal);
    record.m_id = command_id;
    if (record.emit()) handled = true;
  }
  return handled;
}

// Looks up without emitting, so asking has no effect on the handlers themselves.
bool command_target_interface::has_command_handler(const id& command_id) {
  ::dispatch::signal_item_ptr_array items;
  get_signal_items(quelm::cmd_msg::kind_command, items, command_id);
  return items.get_size() > 0;
}

bool command_target_interface::emit_update_cmd_ui(::cmd_ui* pcmdui) {
  if (pcmdui == nullptr) return false;
  ::dispatch::signal_item_ptr_array items;
  get_signal_items(quelm::cmd_msg::kind_update_cmd_ui, items, pcmdui->m_id);
  bool handled = false;
  for (int i = 0; i < items.get_size(); ++i) {
    quelm::cmd_ui record(items.get_data()[i]->m_psignal);
    // The records are separate but share one cmd_ui, so where two handlers set the same state, the
    // later one's value stands.
    record.m_pcmdui = pcmdui;
    if (record.emit()) handled = true;
  }
  return handled;
}

bool command_target_interface::route_command(quelm::cmd_msg* pcmdmsg) {
  if (pcmdmsg == nullptr) return false;
  if (pcmdmsg->m_ekind == quelm::cmd_msg::kind_update_cmd_ui) {
    ::cmd_ui* pcmdui = pcmdmsg->m_pcmdui;
    if (pcmdui == nullptr) return false;
    if (emit_update_cmd_ui(pcmdui)) return true;
    // No update handler answered. A command handler alone is enough to enable the item; with
    // neither, false goes back and do_update disables it.
    if (!has_command_handler(pcmdui->m_id)) return false;
    pcmdui->enable(true, action::context(action::context::source_command_routing));
    return true;
  }
  CTestCmdUI probe(get_app(), this);
  probe.m_id = pcmdmsg->m_id;
  // Only an update handler that answered and left the probe disabled blocks the command. When none
  // answers, the command is still emitted.
  if (emit_update_cmd_ui(&probe) && !probe.enabled) return false;
  return emit_command(pcmdmsg->m_id);
}

// Guards a route against cycles: a target already listed in the message gets false, so a route
// from A to B and back to A stops at the second A. The entry stays in the message after the target
// is done.
bool command_target::enter_route(quelm::cmd_msg* pcmdmsg) {
  if (pcmdmsg == nullptr) return false;
  if (pcmdmsg->m_commandtargetptraHandling.contains(this)) return false;
  pcmdmsg->m_commandtargetptraHandling.add(this);
  return true;
}

namespace {

// What an element answers to WM_GETDLGCODE when it is a button, and the check message it takes.
constexpr uint32 cmd_ui_wm_getdlgcode = 0x87;
constexpr intptr_t cmd_ui_dlgc_button = 0x2000;
constexpr uint32 cmd_ui_bm_setcheck = 0xF1;

}  // namespace

// An index equal to index_max is already out of range. Items that carry a sub-menu are exempt from
// the check.
void cmd_ui::check_menu_index() const {
  if (sub_menu == nullptr && index >= index_max) throw invalid_argument_exception(get_app());
}

void cmd_ui::enable(bool on, const action::context&) {
  if (menu != nullptr) {
    // An item that opens a sub-menu is left as it is.
    if (sub_menu == nullptr) {
      check_menu_index();
      enable_changed = true;
    }
    return;
  }
  if (other == nullptr) throw invalid_argument_exception(get_app());
  if (quelm::application* app = get_app()) app->enable_window(other, on);
  enable_changed = true;
}

void cmd_ui::set_check(int check, const action::context&) {
  if (menu != nullptr) {
    check_menu_index();
    return;
  }
  quelm::application* app = get_app();
  if (other == nullptr || app == nullptr) return;
  // The window is asked for its dialog code first, and only one with the button bit set receives
  // the check message. An answer of 0x2010 passes the mask; 0x0081 does not.
  if ((app->send_window_message(other, cmd_ui_wm_getdlgcode, 0, 0) & cmd_ui_dlgc_button) != 0) {
    app->send_window_message(other, cmd_ui_bm_setcheck, static_cast<uintptr_t>(check), 0);
  }
}

void cmd_ui::set_radio(bool on, const action::context& context) { set_check(on ? 2 : 1, context); }

void cmd_ui::set_selected(bool on, const action::context& context) {
  set_radio(on, context);
  if (menu != nullptr) check_menu_index();
}

void cmd_ui::set_text(const char* text, const action::context&) {
  if (text == nullptr || other == nullptr) throw invalid_argument_exception(get_app());
  if (quelm::application* app = get_app()) app->set_window_text(other, text);
}

bool cmd_ui::do_update(command_target_interface* ptarget) {
  // An item without an id counts as handled and keeps its state; this comes before the null check,
  // so such an item needs no target.
  if (m_id.is_empty()) return true;
  if (ptarget == nullptr) throw invalid_argument_exception(get_app());
  // Cleared before routing, so that afterwards the flag reflects only what this update did.
  enable_changed = false;
  if (ptarget->on_update_cmd_ui(this)) return true;
  enable(false, action::context(action::context::source_command_routing));
  return false;
}

void CTestCmdUI::enable(bool on, const action::context&) {
  enabled = on;
  enable_changed = true;
}

void CTestCmdUI::set_check(int value, const action::context&) { check = value; }

void CTestCmdUI::set_selected(bool on, const action::context&) {
  selected = on;
  selected_changed = true;
}

// Null is stored as empty text here, whereas cmd_ui::set_text throws on it.
void CTestCmdUI::set_text(const char* value, const action::context&) { text = value == nullptr ? "" : value; }

namespace {

// Passes the change on to the application's session: 1 to begin, -1 to end, 0 to restore. Without
// an application or a session the call does nothing.
void hand_to_session(command_target& target, int32 change) {
  quelm::application* app = target.get_app();
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  if (session != nullptr) session->wait_cursor(change);
}

}  // namespace

void command_target::begin_wait_cursor() { hand_to_session(*this, 1); }
void command_target::end_wait_cursor() { hand_to_session(*this, -1); }
void command_target::restore_wait_cursor() { hand_to_session(*this, 0); }
