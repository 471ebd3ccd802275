// application_bias: defaults, copies and the bias signal's receiver.
#include "object_model/application_bias.h"

#include "multithreading/signal.h"

application_bias::application_bias() { set_defaults(); }

application_bias::application_bias(quelm::application* app) : object(app) { set_defaults(); }

// The copy belongs to the source's application and takes its options as they stand, without
// set_defaults.
application_bias::application_bias(const application_bias& other)
    : object(other.get_app()), m_flags(other.m_flags), m_set(other.m_set) {}

// Only flags and options are assigned; the target keeps its own application, unlike a
// copy-constructed object.
application_bias& application_bias::operator=(const application_bias& other) {
  if (this != &other) {
    m_flags = other.m_flags;
    m_set = other.m_set;
  }
  return *this;
}

void application_bias::set_defaults() {
  m_set["SessionSynchronizedInput"] = true;
  m_set["NativeWindowFocus"] = true;
}

void application_bias::callback::bind(quelm::application* app, class ::signal& bias_signal) {
  // Set before connecting, so a handler run by the signal already finds its application.
  set_app(app);
  bias_signal.connect(this, &callback::on_bias_signal);
}

void application_bias::callback::on_call_signal(quelm::application_signal_details*) {}

// A null record, or one of another class, is still passed on, as null, so overrides of
// on_call_signal must test for it.
void application_bias::callback::on_bias_signal(signal_details* details) {
  on_call_signal(dynamic_cast<quelm::application_signal_details*>(details));
}
