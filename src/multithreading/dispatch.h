// dispatch: one command or update-UI table of a command target, pairing registered keys with the
// signals emitted for the commands they accept.
#pragma once

#include "containers/smart_pointer_array.h"
#include "multithreading/signal.h"
#include "multithreading/signalid.h"
#include "text/id.h"

class dispatch : virtual public object {
public:
  // What a handler of an entry stands for; the value it gives identifies it.
  class handler_item_base : virtual public object {
  public:
    virtual id get_handler_item_value() const = 0;
  };
  class handler_item_array : public smart_pointer_array<handler_item_base> {
  public:
    using smart_pointer_array<handler_item_base>::contains;
    // Under the signal mutex: some item gives the value.
    bool contains(const id& value) const;
  };

  class signal_item : virtual public object {
  public:
    signal_item() = default;
    // The entry owns its signal; destroying the entry releases it with the key and the items.
    signal_item(signalid* key, class ::signal* psignal) : m_psignalid(key), m_psignal(psignal) {}

    smart_pointer<signalid> m_psignalid;
    smart_pointer<class ::signal> m_psignal;
    handler_item_array m_handlera;
  };

  // The entries collected for one routing call.
  class signal_item_ptr_array : public smart_pointer_array<signal_item> {};

  class signal_item_array : public smart_pointer_array<signal_item> {
  public:
    // Appends every entry whose key accepts the probe, each entry once.
    void collect(const signalid* probe, signal_item_ptr_array& output) const;
    // The entry registered under exactly this key; null for none.
    signal_item* find(const signalid* registered_key) const;
  };

  dispatch() = default;
  dispatch(const dispatch& source) : object(source.get_app()), m_signal_itema(source.m_signal_itema) {}
  dispatch& operator=(const dispatch& source) {
    m_signal_itema = source.m_signal_itema;
    return *this;
  }
  // Releases every entry.
  ~dispatch() override = default;

  // The entry of the registered key, made with a new signal when missing.
  signal_item* get_signal_item(signalid* registered_key);

  signal_item_array m_signal_itema;
};
