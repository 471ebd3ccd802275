// application_bias: an application's behaviour options, and the receiver of its bias signal;
// job, the base of work items.
#pragma once

#include "multithreading/signal_details.h"
#include "multithreading/signalizable.h"
#include "object_model/object.h"
#include "values/property_set.h"

class signal;
class application_bias;

namespace quelm {

// The record an application's signals are emitted with.
class application_signal_details : public ::signal_details {
public:
  explicit application_signal_details(class ::signal* psignal) : ::signal_details(psignal) {}
  application_bias* m_pbias = nullptr;
};

}  // namespace quelm

class application_bias : virtual public object {
public:
  // Takes an application's bias signal; the record reaches on_call_signal as an application
  // record (null when it is of another class).
  class callback : virtual public signalizable {
  public:
    callback() = default;
    // Records the application, then connects to its bias signal.
    void bind(quelm::application* app, class ::signal& bias_signal);
    virtual void on_call_signal(quelm::application_signal_details* details);

  private:
    void on_bias_signal(signal_details* details);
  };

  // "SessionSynchronizedInput" and "NativeWindowFocus" true, the flags 0.
  application_bias();
  explicit application_bias(quelm::application* app);
  application_bias(const application_bias& other);
  application_bias& operator=(const application_bias& other);
  ~application_bias() override = default;

  uint32 m_flags = 0;
  property_set m_set;

private:
  void set_defaults();
};

// A unit of work; its state word starts at 0.
class job : virtual public object {
public:
  job() = default;
  explicit job(quelm::application* app) : object(app) {}
  ~job() override = default;

  int32 get_state() const { return m_state; }
  void set_state(int32 state) { m_state = state; }

protected:
  int32 m_state = 0;
};
