// signalizable: an object that can be connected to signals; it remembers every signal it joined
// so that destroying either side removes the connection on both sides.
#pragma once

#include "containers/ref_array.h"
#include "object_model/object.h"

class signal;
class var;

class signalizable : virtual public object {
public:
  // A request handed on to the object's two-value request operation.
  struct request_record {
    var* m_pvar_file = nullptr;
    var* m_pvar_query = nullptr;
  };

  signalizable() = default;
  // Connections belong to the original: a copy starts without any.
  signalizable(const signalizable& source);
  signalizable& operator=(const signalizable&) { return *this; }
  // Leaves every signal before the object part goes.
  ~signalizable() override;

  // Passes both values of the record to request_file(file, query); a record without both
  // values does nothing.
  virtual void forward_request(request_record* request);
  // A hook derived classes may fill; empty here.
  virtual void on_signalizable_notify();
  // Disconnects from every joined signal (last joined first) and forgets them all.
  virtual void disconnect_all();

  // Remembers the signal unless it is already listed.
  void register_signal(class signal* psignal);
  // Forgets the signal and removes this receiver's delegates from it.
  void unregister_signal(class signal* psignal);
  // Disconnects the other receiver from every signal this object joined; signals left without
  // delegates are forgotten.
  void disconnect_receiver(signalizable* other);
  // On every joined signal, drops the delegates of all receivers but the kept one; signals left
  // without delegates are forgotten.
  void keep_receiver(signalizable* kept);

  // Whether the signal is listed (under the signal mutex).
  bool is_registered(const class signal* psignal) const;
  // How many signals are listed (under the signal mutex).
  int get_signal_count() const;

private:
  friend class signal;
  // Removes the signal from the list only; the signal side is the caller's business.
  void forget_signal(class signal* psignal);

  ref_array<class signal> m_signals;
};
