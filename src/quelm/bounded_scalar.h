// A 64-bit scalar read and set as a rate between its source's minimum and maximum, and shown as
// text; and a scalar source with the interface's own answers (0, 1, 1; setting does nothing).
#pragma once

#include "containers/scalar_source.h"
#include "text/string.h"

namespace quelm {

// (value − minimum) ÷ (maximum − minimum); the default when the scalar is unbound (no source or
// id 0) or the range is empty, without reading the value then.
double scalar_get_rate(const scalar<int64>& s, double default_rate);
// Sets minimum + the truncated (maximum − minimum) × rate; false, setting nothing, when the scalar
// is unbound or the rate lies outside 0 to 1. Ranges wider than int64 can span are handled.
bool scalar_set_rate(scalar<int64>& s, double rate, int64 context);
// The value (0 when unbound) through the type-checked formatter.
string scalar_to_text(const scalar<int64>& s, const char* format);

class default_scalar_source : public scalar_source {
public:
  void set_scalar(int32, int64, int64) override {}
  int64 get_scalar_minimum(int32) const override { return 0; }
  int64 get_scalar(int32) const override { return 1; }
  int64 get_scalar_maximum(int32) const override { return 1; }
};

}  // namespace quelm
