// signalid: the key a command handler is registered under; signalid_array: the keys one command
// target knows.
#pragma once

#include "containers/smart_pointer_array.h"

class signalid : virtual public object {
public:
  // Exact equality with another key of the same class (used when a key is registered).
  virtual bool is_same(const signalid* other) const = 0;
  // Whether this key accepts the probe built from the command id being routed.
  virtual bool matches(const signalid* probe) const = 0;
  // A new copy, ready for its first smart pointer to own it.
  signalid* clone() override = 0;
};

class signalid_array : public smart_pointer_array<signalid> {
public:
  signalid_array() = default;
  signalid_array(const signalid_array& source) : object(), smart_pointer_array<signalid>(source) {}
  signalid_array& operator=(const signalid_array& source) {
    smart_pointer_array<signalid>::operator=(source);
    return *this;
  }

  // Under the signal mutex: the first registered key the same as the given one; when there is
  // none, a clone of the given key is registered and returned. Null for a null key.
  signalid* get(const signalid* key);
};
