// signal_details: the argument record of one signal emission or routed message.
#pragma once

#include "containers/smart_pointer.h"
#include "platform/user/user.h"

class signal;

class signal_details : public object {
public:
  explicit signal_details(quelm::application* app = nullptr);
  // A record for emitting the signal; it holds a reference to it.
  explicit signal_details(class signal* psignal);
  // Copies the numbers and shares the signal; the property set is copied, never shared.
  signal_details(const signal_details& source);
  signal_details& operator=(const signal_details& source);
  ~signal_details() override;

  // Emits the record's signal with the record; the handled flag.
  bool emit();
  // Runs the delegate connected before the one being called; the handled flag.
  bool previous();
  // Runs every delegate connected before the one being called until one handles the record.
  bool remaining();

  // The record's property set, made on first call.
  property_set* get_property_set();
  const property_set* get_property_set() const { return object::get_property_set(); }

  class signal* get_signal() const { return m_psignal.get(); }
  // Holds the signal (its reference taken, the previous one's released).
  void set_signal(class signal* psignal);

  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  // Position of the delegate being called; written by the emission before each call.
  int32 index = 0;
  int32 m_iParam = 0;
  // Set by a handler to stop the emission and the routing.
  bool handled = false;

private:
  smart_pointer<class signal> m_psignal;
};
