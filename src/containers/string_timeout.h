// A string with an expiry time: assigning a text stamps it to expire N milliseconds later.
#pragma once

#include "object_model/types.h"
#include "text/string.h"

// The framework's monotonic clock in milliseconds, cut to 32 bits.
uint32 monotonic_milliseconds32();

template <int N>
class string_timeout {
public:
  string_timeout() = default;
  string_timeout& operator=(const string& text) {
    m_str = text;
    // Wraps modulo 2^32 like the clock it is read from.
    m_expiry = monotonic_milliseconds32() + static_cast<uint32>(N);
    return *this;
  }
  const string& get_string() const { return m_str; }
  uint32 get_expiry() const { return m_expiry; }

  string m_str;
  uint32 m_expiry = 0;
};
