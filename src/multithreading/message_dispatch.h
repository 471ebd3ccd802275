// message::dispatch: the message table every thread, application and command target carries,
// routing a record to the signals of the entries for its message number.
#pragma once

#include <atomic>

#include "containers/smart_pointer_array.h"
#include "multithreading/signal.h"

namespace message {

// The process-wide dispatch mutex (made by the module start) that serialises the first-use set-up
// of every dispatcher; null outside a running module.
sync_object* get_dispatch_mutex();

class dispatch : virtual public object {
public:
  // One entry of the table: a message number (with three further keys, zero for every entry
  // made here) and the signal whose handlers want that message.
  class Signal : virtual public object {
  public:
    int32 m_emessage = 0;
    UINT m_uiMessage = 0;
    int32 m_uiCode = 0;
    int32 m_uiIdStart = 0;
    int32 m_uiIdEnd = 0;
    smart_pointer<class ::signal> m_psignal;
  };
  using SignalArray = smart_pointer_array<Signal>;
  using route_routine = bool (dispatch::*)(::signal_details*);

  dispatch();
  // Shares the entries, copies the member signal's delegates and the set-up state.
  dispatch(const dispatch& source);
  dispatch& operator=(const dispatch&) = delete;
  ~dispatch() override;

  // The application a dispatcher without one adopts at its first routing; none here.
  virtual quelm::application* get_dispatch_app();
  virtual int get_message_kind(UINT umessage, UINT code);
  // Where a class adds its message handlers; run once, by the first message routed here.
  virtual void install_message_routing();
  virtual void clear_handlers();
  // The entry of the message pumps: the current routine with the record; the handled flag.
  virtual bool route_message(::signal_details* pobj);
  virtual void pre_install_message_routing();
  virtual bool first_route(::signal_details* pobj);
  virtual bool route(::signal_details* pobj);
  virtual route_routine get_route_routine();

  // Connects the member handler to the entry of the message number (made when missing); the
  // same receiver and handler are never connected twice. Always true.
  template <class T, class R>
  bool add_message_handler(UINT umessage, R* preceiver, void (T::*handler)(::signal_details*)) {
    single_lock lock(get_mutex());
    Signal* entry = find_entry(umessage);
    if (entry != nullptr && entry->m_psignal->is_connected<T>(preceiver, handler)) return true;
    if (entry == nullptr) entry = add_entry(umessage);
    entry->m_psignal->connect<T>(preceiver, handler);
    return true;
  }
  // The first entry of the number with all further keys zero; null for none.
  Signal* find_entry(UINT umessage);

  // Whether the install hooks have run (the routine is `route`).
  bool is_routing_set_up() const { return m_set_up.load(std::memory_order_acquire); }
  class ::signal& get_dispatch_signal() { return m_signal; }
  int get_entry_count() const;

private:
  Signal* add_entry(UINT umessage);
  // Under the object mutex: the signal of the next entry for the number from position i on, with
  // i moved past it; empty when there is none.
  smart_pointer<class ::signal> next_signal(UINT umessage, int& i);

  SignalArray m_signala;
  class ::signal m_signal;
  // The current routine: first_route until the set-up has run, route afterwards.
  std::atomic<bool> m_set_up{false};
  bool m_installing = false;
};

}  // namespace message
