// Rates and texts of 64-bit scalars.
#include "quelm/bounded_scalar.h"

#include "text/string_format.h"

namespace {

// An id of 0 counts as unbound, just like a missing source.
bool scalar_bound(const scalar<int64>& s) { return s.m_psource != nullptr && s.m_id != 0; }

// maximum − minimum without overflow: the distance as an unsigned number.
uint64 scalar_span(int64 minimum, int64 maximum) { return static_cast<uint64>(maximum) - static_cast<uint64>(minimum); }

}  // namespace

double scalar<int64>::get_rate(double default_rate) const {
  const scalar<int64>& s = *this;
  if (!scalar_bound(s)) return default_rate;
  const int64 maximum = s.m_psource->get_scalar_maximum(s.m_id);
  const int64 minimum = s.m_psource->get_scalar_minimum(s.m_id);
  // An empty range has no rate, and this test also keeps the division below from dividing by zero.
  if (maximum == minimum) return default_rate;
  const int64 value = s.m_psource->get_scalar(s.m_id);
  // Both ends become doubles before subtracting, so a wide range cannot overflow int64. With 10 to
  // 20 and value 15 the rate is 5 / 10 = 0.5.
  const double offset = static_cast<double>(value) - static_cast<double>(minimum);
  const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
  return offset / span;
}

bool scalar<int64>::set_rate(double rate, int64 context) {
  scalar<int64>& s = *this;
  if (!scalar_bound(s)) return false;
  // Written as a negated range test so that NaN is refused too.
  if (!(rate >= 0.0 && rate <= 1.0)) return false;
  const int64 maximum = s.m_psource->get_scalar_maximum(s.m_id);
  const int64 minimum = s.m_psource->get_scalar_minimum(s.m_id);
  // The distance as an unsigned number, so that no range overflows; an inverted range counts down.
  const bool down = maximum < minimum;
  const uint64 span = down ? scalar_span(maximum, minimum) : scalar_span(minimum, maximum);
  const double scaled = static_cast<double>(span) * rate;
  // For the full int64 range the span rounds up to 2^64 as a double, which does not fit uint64, so
  // it is caught before the cast.
  uint64 offset = scaled >= 18446744073709551615.0 ? span : static_cast<uint64>(scaled);
  if (offset > span) offset = span;
  const uint64 base = static_cast<uint64>(minimum);
  // From minimum 10 to maximum 0 at rate 0.25, span is 10, offset is cut from 2.5 to 2, and the
  // value is 8.
  const int64 value = static_cast<int64>(down ? base - offset : base + offset);
  s.m_psource->set_scalar(s.m_id, value, context);
  return true;
}

// An unbound scalar is formatted as 0.
string scalar<int64>::to_text(const char* format_text) const {
  const int64 value = scalar_bound(*this) ? m_psource->get_scalar(m_id) : 0;
  return ::format(format_text, value);
}
