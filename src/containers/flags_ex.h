// flags_ex<E>: a flag set that announces each value that enters or leaves it through its signal.
#pragma once

#include "containers/flags.h"
#include "multithreading/signal.h"
#include "multithreading/signal_details.h"

// The C library's signal() hides the class name wherever <signal.h> is seen: the class is
// named with its class key here.

// The record of a flag change: the value that changed.
class flag_change_signalization : public signal_details {
public:
  explicit flag_change_signalization(class signal* psignal, int32 value = 0) : signal_details(psignal), m_value(value) {}

  int32 m_value;
};

template <class E>
class flags_ex : virtual public flags<E> {
public:
  // The owner whose resources the set describes (may be null).
  explicit flags_ex(object* powner = nullptr) : m_powner(powner) {}
  flags_ex(const flags_ex&) = delete;
  flags_ex& operator=(const flags_ex&) = delete;
  ~flags_ex() override = default;

  // Emits the signal with a record carrying the value.
  virtual void notify(E value) {
    flag_change_signalization record(&m_signal, static_cast<int32>(value));
    m_signal.emit(&record);
  }

  // Each runs the flag set's operation and notifies when it changed the set. toggle reaches the
  // overridden set or unset, so a toggle notifies twice for its one change.
  bool set(E value) override {
    if (!flags<E>::set(value)) return false;
    notify(value);
    return true;
  }
  bool unset(E value) override {
    if (!flags<E>::unset(value)) return false;
    notify(value);
    return true;
  }
  bool toggle(E value) override {
    if (!flags<E>::toggle(value)) return false;
    notify(value);
    return true;
  }

  object* get_owner() const { return m_powner; }

  class signal m_signal;

private:
  object* m_powner;
};
