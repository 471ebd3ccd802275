// Key words and key addition.
#include "database/id.h"

namespace database {

// Each half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is undefined.
// Low 2 and high 1 give 4294967298.
void id::set_id(uint32 kind_low, uint32 kind_high, uint32 body_low, uint32 body_high) {
  const auto word = [](uint32 low, uint32 high) { return static_cast<int64>((static_cast<uint64>(high) << 32) | low); };
  m_id = ::id::from_words(word(kind_low, kind_high), word(body_low, body_high));
}

// Two integers add up, 5 and 3 to 8; two texts join directly, "a" and "b" to "ab"; mixed kinds
// join with a dot, "5.b".
id id::operator+(const id& other) const {
  if (m_id.is_integer() && other.m_id.is_integer()) return id(::id(m_id.as_int64() + other.m_id.as_int64()));
  if (m_id.is_text() && other.m_id.is_text()) return id(get_text() + other.get_text());
  return id(get_text() + "." + other.get_text());
}

}  // namespace database
