// The root of the framework's scalar values: a rate of the value within its range.
#pragma once

#include "object_model/types.h"

class scalar_base {
public:
  virtual ~scalar_base() = default;
  // The value's place in its range from 0 to 1; here always the default given.
  virtual double get_rate(double default_rate) const { return default_rate; }
  // Sets the value at a place in its range; here nothing is set and the answer is false. The
  // context is the one a scalar source's set_scalar takes.
  virtual bool set_rate(double /*rate*/, int64 /*context*/) { return false; }
};
