// Rates and texts of bounded scalars.
#include "quelm/bounded_scalar.h"

#include "text/string_format.h"

namespace quelm {

namespace {

bool scalar_bound(const scalar<int64>& s) { return s.m_psource != nullptr && s.m_id != 0; }

// maximum − minimum without overflow: the distance as an unsigned number.
uint64 scalar_span(int64 minimum, int64 maximum) { return static_cast<uint64>(maximum) - static_cast<uint64>(minimum); }

}  // namespace

double scalar_get_rate(const scalar<int64>& s, double default_rate) {
  if (!scalar_bound(s)) return default_rate;
  const int64 maximum = s.m_psource->get_scalar_maximum(s.m_id);
  const int64 minimum = s.m_psource->get_scalar_minimum(s.m_id);
  if (maximum == minimum) return default_rate;
  const int64 value = s.m_psource->get_scalar(s.m_id);
  const double offset = static_cast<double>(value) - static_cast<double>(minimum);
  const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
  return offset / span;
}

bool scalar_set_rate(scalar<int64>& s, double rate, int64 context) {
  if (!scalar_bound(s)) return false;
  if (!(rate >= 0.0 && rate <= 1.0)) return false;
  const int64 maximum = s.m_psource->get_scalar_maximum(s.m_id);
  const int64 minimum = s.m_psource->get_scalar_minimum(s.m_id);
  // The distance as an unsigned number, so that no range overflows; an inverted range counts down.
  const bool down = maximum < minimum;
  const uint64 span = down ? scalar_span(maximum, minimum) : scalar_span(minimum, maximum);
  const double scaled = static_cast<double>(span) * rate;
  uint64 offset = scaled >= 18446744073709551615.0 ? span : static_cast<uint64>(scaled);
  if (offset > span) offset = span;
  const uint64 base = static_cast<uint64>(minimum);
  const int64 value = static_cast<int64>(down ? base - offset : base + offset);
  s.m_psource->set_scalar(s.m_id, value, context);
  return true;
}

string scalar_to_text(const scalar<int64>& s, const char* format_text) {
  const int64 value = scalar_bound(s) ? s.m_psource->get_scalar(s.m_id) : 0;
  return ::format(format_text, value);
}

}  // namespace quelm
