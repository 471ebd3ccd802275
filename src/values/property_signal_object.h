// Signal argument records that carry variant values: one value, or a request and its answer.
#pragma once

#include "multithreading/signal_details.h"
#include "values/var.h"

// A signal record with one value, unset until a handler or the emitter sets it.
class PropertySignalObject : public signal_details {
public:
  explicit PropertySignalObject(class signal* psignal = nullptr) : signal_details(psignal) {}
  ~PropertySignalObject() override = default;

  var m_var;
};

// A signal record for a request: what is asked and what the handler answers, both unset at first.
class request_signal : public signal_details {
public:
  explicit request_signal(class signal* psignal = nullptr) : signal_details(psignal) {}
  ~request_signal() override = default;

  var m_request;
  var m_result;
};
