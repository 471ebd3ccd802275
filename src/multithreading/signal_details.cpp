// The argument record of signal emissions.
#include "multithreading/signal_details.h"

#include "multithreading/signal.h"
#include "values/property_set.h"

signal_details::signal_details(quelm::application* app) : object(app) {}

signal_details::signal_details(signal* psignal)
    : object(psignal == nullptr ? nullptr : psignal->get_app()), m_psignal(psignal) {}

signal_details::signal_details(const signal_details& source) : object(source.get_app()) { *this = source; }

signal_details& signal_details::operator=(const signal_details& source) {
  if (&source == this) return *this;
  message = source.message;
  wparam = source.wparam;
  lparam = source.lparam;
  index = source.index;
  m_iParam = source.m_iParam;
  handled = source.handled;
  m_psignal = source.m_psignal;
  // Each record owns its own set: the values are copied.
  const property_set* set = source.get_property_set();
  if (set != nullptr) *get_property_set() = *set;
  return *this;
}

// The property set goes with the object part; the signal is only released, never deleted.
signal_details::~signal_details() = default;

bool signal_details::emit() {
  smart_pointer<signal> psignal(m_psignal);
  if (psignal.is_set()) psignal->emit(this);
  return handled;
}

bool signal_details::previous() {
  smart_pointer<signal> psignal(m_psignal);
  if (psignal.is_set()) psignal->emit_previous(this);
  return handled;
}

bool signal_details::remaining() {
  smart_pointer<signal> psignal(m_psignal);
  if (psignal.is_set()) psignal->emit_remaining(this);
  return handled;
}

property_set* signal_details::get_property_set() { return &defer_create_property_set(); }

void signal_details::set_signal(signal* psignal) { m_psignal = psignal; }
