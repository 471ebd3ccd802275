// The rate and text operations of 64-bit scalars (declared with scalar<int64>), and a scalar
// source with the interface's own answers (0, 1, 1; setting does nothing).
#pragma once

#include "containers/scalar_source.h"

namespace quelm {

class default_scalar_source : public scalar_source {
public:
  void set_scalar(int32, int64, int64) override {}
  int64 get_scalar_minimum(int32) const override { return 0; }
  int64 get_scalar(int32) const override { return 1; }
  int64 get_scalar_maximum(int32) const override { return 1; }
};

}  // namespace quelm
