// command_target: receives commands and update-UI requests routed by command id and id range to
// the handlers registered under those keys.
#pragma once

#include "multithreading/command_target_ui.h"
#include "multithreading/dispatch.h"
#include "multithreading/message_dispatch.h"
#include "multithreading/signalizable.h"

class command_target_interface : virtual public signalizable, virtual public ::message::dispatch {
public:
  // The key of one command id; also the probe every routing builds.
  class command_signalid : public signalid {
  public:
    explicit command_signalid(const id& command_id = id()) : m_id(command_id) {}
    command_signalid(const command_signalid& source) : object(), signalid(), m_id(source.m_id) {}
    bool is_same(const signalid* other) const override { return matches(other); }
    bool matches(const signalid* probe) const override;
    signalid* clone() override;

    id m_id;
  };

  // The key of the numeric command ids from `first` to `last`, both included.
  class command_signalrange : public signalid {
  public:
    command_signalrange(int32 first_id = 0, int32 last_id = 0) : first(first_id), last(last_id) {}
    command_signalrange(const command_signalrange& source)
        : object(), signalid(), first(source.first), last(source.last) {}
    bool is_same(const signalid* other) const override;
    bool matches(const signalid* probe) const override;
    signalid* clone() override;

    int32 first;
    int32 last;
  };

  command_target_interface() = default;
  command_target_interface(const command_target_interface& source);
  ~command_target_interface() override;

  // Routes the command id to this target's handlers.
  virtual bool on_command(const id& command_id);
  // Routes the update-UI request of the item to this target's handlers.
  virtual bool on_update_cmd_ui(::cmd_ui* pcmdui);
  // Emits every command entry for the id; true when one handler set `handled`.
  virtual bool emit_command(const id& command_id);
  virtual bool has_command_handler(const id& command_id);
  // Emits every update-UI entry for the item's id; true when one handler set `handled`.
  virtual bool emit_update_cmd_ui(::cmd_ui* pcmdui);
  // An update request: handled by an update handler, else enabled when a command handler
  // exists. A command: run unless an update handler disables it.
  virtual bool route_command(quelm::cmd_msg* pcmdmsg);

  // The entries of the command table (kind 0) or the update-UI table (kind 1) for the id,
  // each once, in table order.
  void get_signal_items(int kind, ::dispatch::signal_item_ptr_array& output, const id& command_id);

  // Handlers: the key is registered (an equal registered key is reused), its entry made on first
  // use, and the same receiver and handler are connected once.
  template <class T, class R>
  void add_command_handler(const signalid& key, R* preceiver, void (T::*handler)(::signal_details*)) {
    add_handler<T>(m_dispatchCommand, key, preceiver, handler);
  }
  template <class T, class R>
  void add_update_cmd_ui_handler(const signalid& key, R* preceiver, void (T::*handler)(::signal_details*)) {
    add_handler<T>(m_dispatchUpdateCmdUi, key, preceiver, handler);
  }
  template <class T, class R>
  void connect_command(const id& command_id, R* preceiver, void (T::*handler)(::signal_details*)) {
    add_command_handler<T>(command_signalid(command_id), preceiver, handler);
  }
  template <class T, class R>
  void connect_command_range(int32 first, int32 last, R* preceiver, void (T::*handler)(::signal_details*)) {
    add_command_handler<T>(command_signalrange(first, last), preceiver, handler);
  }
  template <class T, class R>
  void connect_update_cmd_ui(const id& command_id, R* preceiver, void (T::*handler)(::signal_details*)) {
    add_update_cmd_ui_handler<T>(command_signalid(command_id), preceiver, handler);
  }
  template <class T, class R>
  void connect_update_cmd_ui_range(int32 first, int32 last, R* preceiver, void (T::*handler)(::signal_details*)) {
    add_update_cmd_ui_handler<T>(command_signalrange(first, last), preceiver, handler);
  }

  signalid_array m_signalida;
  ::dispatch m_dispatchUpdateCmdUi;
  ::dispatch m_dispatchCommand;

private:
  template <class T, class R>
  void add_handler(::dispatch& table, const signalid& key, R* preceiver, void (T::*handler)(::signal_details*)) {
    single_lock lock(get_signal_mutex());
    ::dispatch::signal_item* item = table.get_signal_item(m_signalida.get(&key));
    if (!item->m_psignal->is_connected<T>(preceiver, handler)) item->m_psignal->connect<T>(preceiver, handler);
  }
};

class command_target : virtual public command_target_interface {
public:
  command_target() = default;
  command_target(const command_target& source)
      : object(source.get_app()), signalizable(source), ::message::dispatch(source), command_target_interface(source) {}

  // False when the request already visited this target; otherwise records the visit.
  virtual bool enter_route(quelm::cmd_msg* pcmdmsg);

  // The wait state of the session's application (its wait_cursor hook): begin (1), end (-1) and
  // restore (0). Nothing happens without an application or a session.
  virtual void begin_wait_cursor();
  virtual void end_wait_cursor();
  virtual void restore_wait_cursor();
};
