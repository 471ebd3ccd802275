// The BMP Unicode property table: a block index and shared blocks of 32-bit entries.
#pragma once

#include "object_model/types.h"

namespace unicode {

// Entry bits: 0-4 general category, 5-12 canonical combining class, 13 numeric value,
// 14 mirrored, 15 member of a DZ-like triple whose title case is the neighbour,
// 16-31 code point minus its case partner, modulo 2^16.
extern const std::uint16_t block_index[4096];
extern const uint32 block_entries[];
extern const int block_count;

// General category numbers.
enum category : int {
  Cn, Cc, Cf, Cs, Ll, Lm, Lo, Lt, Lu, Mc, Me, Mn, Nd, Nl, No, Pc, Pd, Pe, Pf, Pi,
  Po, Ps, Sc, Sk, Sm, So, Zl, Zp, Zs,
  outside_table = 29,  // code points above U+FFFF and undecodable bytes
};

inline constexpr uint32 numeric_bit = 1u << 13;
inline constexpr uint32 mirrored_bit = 1u << 14;
inline constexpr uint32 triple_bit = 1u << 15;

// The entry of a BMP code point (0 for anything else).
inline uint32 entry(uint32 c) { return c > 0xFFFF ? 0 : block_entries[block_index[c >> 4] * 16 + (c & 0xF)]; }
inline int category_of(uint32 e) { return static_cast<int>(e & 0x1F); }
inline int combining_class_of(uint32 e) { return static_cast<int>((e >> 5) & 0xFF); }
inline std::uint16_t case_distance_of(uint32 e) { return static_cast<std::uint16_t>(e >> 16); }

}  // namespace unicode
