// An atomic 32-bit counter in its own framework block, and a scope that raises it.
#pragma once

#include "object_model/types.h"

class interlocked_long {
public:
  interlocked_long();
  virtual ~interlocked_long();
  interlocked_long(const interlocked_long&) = delete;
  interlocked_long& operator=(const interlocked_long&) = delete;

  void add(int32 n);
  void subtract(int32 n);
  bool operator==(int32 n) const;
  bool operator>(int32 n) const;
  int32 value() const;

private:
  int32* m_plong;
};

// Raises the counter by the amount for exactly the lifetime of the scope; a null counter
// is left alone.
class interlocked_long_pulse {
public:
  interlocked_long_pulse(interlocked_long* counter, int32 amount);
  virtual ~interlocked_long_pulse();
  interlocked_long_pulse(const interlocked_long_pulse&) = delete;
  interlocked_long_pulse& operator=(const interlocked_long_pulse&) = delete;

private:
  interlocked_long* m_plong;
  int32 m_amount;
};
