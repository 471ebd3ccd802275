// Hashes of the class key types of the map.
#include "containers/map.h"
#include "text/id.h"
#include "text/string.h"
#include "values/size.h"

// Turns strings, ids and sizes into a 32-bit hash, and ids and sizes also into the 64 selection
// bits that map_core folds to find slots.
unsigned int hash_key(const string& key) { return hash_text(key.c_str()); }
unsigned int hash_key(const id& key) { return key.hash(); }
unsigned int hash_key(const ::size& key) { return static_cast<unsigned int>(key.cx) | static_cast<unsigned int>(key.cy); }

map_hashes map_hash_of(const id& key) {
  const unsigned int h = key.hash();
  if (key.is_text()) return {h, h};
  return {h, static_cast<std::uint64_t>(key.body()) * 31u + static_cast<std::uint64_t>(key.kind())};
}

// The casts to 32 bits keep a negative cy from spreading ones into cx's half. Sizes (2, 3) and (3,
// 0) share hash 3, yet fold to 1 and 3.
map_hashes map_hash_of(const ::size& key) {
  return {hash_key(key), (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.cx)) << 32) |
                             static_cast<std::uint32_t>(key.cy)};
}
