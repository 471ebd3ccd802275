// The four element policies of the array family: how new slots are filled, whether removed
// elements are destroyed, and which heap holds the buffer.
#pragma once

namespace allocator {

// Elements are constructed with the type's default constructor and destroyed with its destructor.
struct def {
  static constexpr bool constructs = true;
  static constexpr bool destroys = true;
  static constexpr bool zeroes = false;
  static constexpr bool system_heap = false;
};

// Slots keep whatever bytes they hold; nothing is destroyed.
struct nodef {
  static constexpr bool constructs = false;
  static constexpr bool destroys = false;
  static constexpr bool zeroes = false;
  static constexpr bool system_heap = false;
};

// New slots are cleared to zero bytes; nothing is destroyed.
struct zero {
  static constexpr bool constructs = false;
  static constexpr bool destroys = false;
  static constexpr bool zeroes = true;
  static constexpr bool system_heap = false;
};

// Like nodef, but the buffer lives on the system heap without a framework block header: the plex
// heap's own tables cannot be allocated from the plex heap.
struct sys {
  static constexpr bool constructs = false;
  static constexpr bool destroys = false;
  static constexpr bool zeroes = false;
  static constexpr bool system_heap = true;
};

}  // namespace allocator
