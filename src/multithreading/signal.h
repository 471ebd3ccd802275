// signal: handlers bound to receivers, called from the last connected to the first with one
// signal_details record; one process-wide mutex guards every delegate and signal list.
#pragma once

#include <type_traits>

#include "containers/smart_pointer_array.h"
#include "multithreading/signal_details.h"
#include "multithreading/mutex.h"
#include "multithreading/signalizable.h"

// The process-wide signal mutex (made by the module start); null outside a running module,
// which makes every lock on it a no-op.
sync_object* get_signal_mutex();

class signal : virtual public object {
public:
  class signal_delegate : virtual public object {
  public:
    // Runs the handler; the record may be null.
    virtual void call(signal_details* details) = 0;
    // The signalizable part of the object the handler belongs to; null for none.
    virtual signalizable* receiver() { return nullptr; }
    // The same receiver as an object (its count is what an emission holds); null for none.
    virtual object* receiver_object() { return nullptr; }
  };

  // A member function of T bound to a receiver of class T.
  template <class T>
  class signal_delegate_instance : public signal_delegate {
  public:
    using handler_type = void (T::*)(signal_details*);

    // The receiver's signalizable part is found now, while the receiver is whole: a receiver
    // being torn down (its own tables dying with it) is still told of that through it.
    // Another thread may be tearing the receiver down while an emission looks at it, so the
    // emission never converts through the receiver's virtual tables.
    signal_delegate_instance(T* preceiver, handler_type handler)
        : m_preceiver(preceiver),
          m_handler(handler),
          m_psignalizable(preceiver == nullptr ? nullptr : static_cast<signalizable*>(preceiver)),
          m_pobject(m_psignalizable) {}

    void call(signal_details* details) override {
      if (m_preceiver != nullptr) (m_preceiver->*m_handler)(details);
    }
    signalizable* receiver() override { return m_psignalizable; }
    object* receiver_object() override { return m_pobject; }
    bool binds(const T* preceiver, handler_type handler) const {
      return m_preceiver == preceiver && m_handler == handler;
    }

    T* m_preceiver;
    handler_type m_handler;
    signalizable* m_psignalizable;
    object* m_pobject;
  };

  explicit signal(quelm::application* app = nullptr);
  // The same delegates (shared), each receiver told of the new signal.
  signal(const signal& source);
  signal& operator=(const signal&) = delete;
  // Disconnects every delegate; receivers forget the signal.
  ~signal() override;

  // Appends a delegate for the pair (no duplicate check) and registers the signal with the
  // receiver.
  template <class T, class R>
    requires std::is_convertible_v<R*, T*>
  void connect(R* preceiver, void (T::*handler)(signal_details*)) {
    static_assert(std::is_base_of_v<signalizable, T>, "receivers are signalizable");
    auto* d = adopt_new(new signal_delegate_instance<T>(preceiver, handler));
    add_delegate(d, d->receiver());
  }
  // True when a delegate of class T binds the same receiver and member function.
  template <class T, class R>
    requires std::is_convertible_v<R*, T*>
  bool is_connected(R* preceiver, void (T::*handler)(signal_details*)) const {
    const T* receiver = preceiver;
    bool found = false;
    for_each_delegate([&](signal_delegate* d) {
      auto* instance = dynamic_cast<signal_delegate_instance<T>*>(d);
      if (instance != nullptr && instance->binds(receiver, handler)) found = true;
      return !found;
    });
    return found;
  }
  // The delegate as a delegate of class T; null when it is of another kind.
  template <class T>
  static signal_delegate_instance<T>* as_instance(signal_delegate* d) {
    return d == nullptr ? nullptr : dynamic_cast<signal_delegate_instance<T>*>(d);
  }

  // Calls the delegates from the last connected to the first; with a record it stops once a
  // handler sets `handled`. A delegate removed during the emission is not called any more;
  // one added is not called in this emission; no delegate is called twice. Each call holds a
  // reference to its receiver; a receiver whose count is zero is being destroyed and is passed
  // over.
  void emit(signal_details* details = nullptr);
  // From inside a handler: runs the delegate connected before the current one (the emission
  // then goes on below it). index_out_of_bounds when the record's index is past the end.
  void emit_previous(signal_details* details);
  // Runs the earlier delegates one by one until one handles the record.
  void emit_remaining(signal_details* details);

  bool has_handlers() const;
  int get_delegate_count() const;
  // The delegate at the position (a reference taken); null outside the list.
  smart_pointer<signal_delegate> get_delegate(int i) const;

  // Removes every delegate of the receiver; the receiver forgets the signal.
  void disconnect(signalizable* preceiver);
  // Removes every delegate whose receiver is not the kept one; their receivers forget the signal.
  void disconnect_others(signalizable* kept);
  // Removes every delegate; every receiver forgets the signal.
  void disconnect_all();

private:
  friend class signalizable;
  struct emission;

  void add_delegate(signal_delegate* d, signalizable* preceiver);
  // Under the signal mutex: removes one slot and keeps the running emissions' positions on
  // the delegates they point at.
  void remove_delegate_at(int i);
  // Removes the receiver's delegates without telling the receiver; how many went.
  int remove_receiver_delegates(signalizable* preceiver);
  // One call: the delegate at the record's position with its receiver held.
  void call_at(int i, signal_details* details, single_lock& lock);
  template <class F>
  void for_each_delegate(F f) const;

  smart_pointer_array<signal_delegate> m_delegates;
  // The emissions running on this signal (each thread's frame on its stack).
  emission* m_pemissions = nullptr;
};

template <class F>
void signal::for_each_delegate(F f) const {
  single_lock lock(get_signal_mutex());
  for (int i = 0; i < m_delegates.get_size(); ++i)
    if (!f(m_delegates.get_data()[i].get())) break;
}
