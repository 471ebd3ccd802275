// Socket addresses in the Windows layout.
#include "net/address.h"

#include <cstdio>
#include <string>

namespace net {

address::address(const void* sockaddr_bytes, int length) {
  if (sockaddr_bytes == nullptr || length < 2) return;
  std::uint16_t family = 0;
  std::memcpy(&family, sockaddr_bytes, 2);
  if (family == 23 && length >= 28) {
    std::memcpy(m_bytes, sockaddr_bytes, 28);
    m_length = 28;
  } else if (family == 2 && length >= 16) {
    std::memcpy(m_bytes, sockaddr_bytes, 16);
  }
}

int address::family() const {
  std::uint16_t family = 0;
  std::memcpy(&family, m_bytes, 2);
  return family;
}

std::uint16_t address::port() const { return static_cast<std::uint16_t>(m_bytes[2] << 8 | m_bytes[3]); }

string address::get_display_number() const {
  char text[64] = {};
  if (family() == 2) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", m_bytes[4], m_bytes[5], m_bytes[6], m_bytes[7]);
    return text;
  }
  if (family() != 23) return string();
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(m_bytes[8 + 2 * i] << 8 | m_bytes[9 + 2 * i]);
  // The longest run of two or more zero groups becomes "::".
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    char group[8];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    out += group;
  }
  return out.c_str();
}

}  // namespace net
