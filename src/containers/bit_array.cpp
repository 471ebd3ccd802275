// bit_array: word arrays on the framework heap, range operations by whole words.
#include "containers/bit_array.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "object_model/memory/allocation.h"

// Widening keeps the set's meaning: a full set gains set bits, an array (whose bits beyond its
// width read as clear) gains clear bits.

namespace {
// Stores a set of bit positions as one pointer with three states: null for empty, a marker address
// for full, or a heap array of 32-bit words. Single-bit, range and combining operations first
// settle the trivial states, then call set_size to get a wide enough word array, and only then
// touch words. A failed allocation in set_size leaves the set empty, so these operations check
// has_words() again before writing.
constexpr std::uint32_t all_ones = 0xFFFFFFFFu;
int words_for(int bits) { return bits / 32 + (bits % 32 != 0 ? 1 : 0); }
}  // namespace

bit_array::~bit_array() { release_words(); }

// The full marker is not a heap block, so only real words go to memory_free.
void bit_array::release_words() {
  if (has_words()) memory_free(m_words);
  m_words = nullptr;
}

// The counts keep their old values here; callers that need a zero width reset them afterwards.
void bit_array::become_empty() {
  release_words();
  m_words = nullptr;
}

void bit_array::become_full() {
  release_words();
  m_words = full_marker();
}

// A full set answers true for every non-negative index, whatever its width, so that check comes
// before the width check.
bool bit_array::test(int i) const {
  if (i < 0 || m_words == nullptr) return false;
  if (is_full()) return true;
  if (i >= m_bit_count) return false;
  return (m_words[i / 32] >> (i % 32)) & 1u;
}

// The old words stay allocated until their kept bits are copied. Narrowing from 100 to 40 bits
// copies two words and masks the second with 0xFF, which drops bits 40 and up.
void bit_array::set_size(int n, bool fill) {
  const int old_bits = m_bit_count;
  const int words = n <= 0 ? 0 : words_for(n);
  m_bit_count = n;
  m_word_count = words;
  if (words <= 0) {
    if (fill) become_full(); else become_empty();
    return;
  }
  auto* fresh = static_cast<std::uint32_t*>(memory_alloc(static_cast<std::size_t>(words) * sizeof(std::uint32_t)));
  if (fresh == nullptr) {
    become_empty();
    m_bit_count = 0;
    m_word_count = 0;
    return;
  }
  int kept_bits = 0;
  if (is_full()) {
    std::fill(fresh, fresh + words, all_ones);
    kept_bits = n;
  } else if (has_words()) {
    kept_bits = std::min(old_bits, n);
    std::memcpy(fresh, m_words, static_cast<std::size_t>(words_for(kept_bits)) * sizeof(std::uint32_t));
    // Bits of the last kept word above the kept width are not part of the set.
    if (kept_bits % 32 != 0) fresh[kept_bits / 32] &= (1u << (kept_bits % 32)) - 1u;
    memory_free(m_words);
  } else {
    std::fill(fresh, fresh + words, 0u);
  }
  m_words = fresh;
  if (kept_bits < n) fill_range(kept_bits, n - 1, fill);
}

void bit_array::reserve(int n, bool fill) {
  if (!has_words() || m_bit_count < n) set_size(n, fill);
}

// Masks the two end words and assigns those between whole. For 5..70, word 0 takes mask
// 0xFFFFFFE0, word 1 is overwritten and word 2 takes mask 0x7F. The words must already reach b.
bool bit_array::fill_range(int a, int b, bool value) {
  if (a > b) return false;
  const int first = a / 32;
  const int last = b / 32;
  auto apply = [&](int word, std::uint32_t mask) {
    if (value) m_words[word] |= mask; else m_words[word] &= ~mask;
  };
  auto bits_from = [](int pos) { return all_ones << pos; };               // pos..31
  // Position 31 is a case of its own because shifting a 32-bit value by 32 is undefined.
  auto bits_to = [](int pos) { return pos == 31 ? all_ones : (1u << (pos + 1)) - 1u; };  // 0..pos
  if (first == last) {
    apply(first, bits_from(a % 32) & bits_to(b % 32));
  } else {
    apply(first, bits_from(a % 32));
    for (int w = first + 1; w < last; ++w) m_words[w] = value ? all_ones : 0u;
    apply(last, bits_to(b % 32));
  }
  return a % 32 == 0 && first == 0 && b % 32 == 31 && last == m_word_count - 1;
}

void bit_array::set(int i) {
  if (i < 0 || is_full()) return;
  if (m_words == nullptr || m_bit_count <= i) set_size(i + 1, false);
  if (has_words()) m_words[i / 32] |= 1u << (i % 32);
}

void bit_array::clear(int i) {
  if (i < 0 || m_words == nullptr) return;
  // is_full() is evaluated before the call changes the state, so a full set becomes an array of
  // ones. Clearing bit 40 of a full set makes two words and then clears bit 8 of word 1.
  if (is_full() || m_bit_count <= i) set_size(i + 1, is_full());
  if (has_words()) m_words[i / 32] &= ~(1u << (i % 32));
}

void bit_array::set_range(int a, int b) {
  if (a < 0 || b < a || is_full()) return;
  if (m_words == nullptr || m_bit_count <= b) set_size(b + 1, false);
  // Once the range covers every word, the array is dropped for the full marker.
  if (has_words() && fill_range(a, b, true)) become_full();
}

void bit_array::clear_range(int a, int b) {
  if (a < 0 || b < a || m_words == nullptr) return;
  if (is_full() || m_bit_count <= b) set_size(b + 1, is_full());
  if (has_words() && fill_range(a, b, false)) {
    become_empty();
    m_bit_count = 0;
    m_word_count = 0;
  }
}

void bit_array::or_with(const bit_array& other) {
  if (is_full() || other.m_words == nullptr) return;
  if (other.is_full()) {
    become_full();
    return;
  }
  if (m_words == nullptr || m_bit_count < other.m_bit_count) set_size(other.m_bit_count, false);
  if (!has_words()) return;
  const int n = std::min(m_word_count, other.m_word_count);
  for (int w = 0; w < n; ++w) m_words[w] |= other.m_words[w];
}

void bit_array::and_with(const bit_array& other) {
  if (m_words == nullptr || other.is_full()) return;
  if (other.m_words == nullptr) {
    become_empty();
    return;
  }
  // A full set becomes ones at the other's width, so the word loop below yields a copy of the
  // other's words.
  if (is_full() || m_bit_count < other.m_bit_count) set_size(other.m_bit_count, is_full());
  if (!has_words()) return;
  const int n = std::min(m_word_count, other.m_word_count);
  for (int w = 0; w < n; ++w) m_words[w] &= other.m_words[w];
  // The other set's bits beyond its width are clear, so ours are too.
  for (int w = n; w < m_word_count; ++w) m_words[w] = 0u;
}

void bit_array::and_not_with(const bit_array& other) {
  if (m_words == nullptr || other.m_words == nullptr) return;
  if (other.is_full()) {
    become_empty();
    return;
  }
  if (is_full() || m_bit_count < other.m_bit_count) set_size(other.m_bit_count, is_full());
  if (!has_words()) return;
  const int n = std::min(m_word_count, other.m_word_count);
  for (int w = 0; w < n; ++w) m_words[w] &= ~other.m_words[w];
}

void bit_array::or_bytes(const std::uint8_t* mask) {
  if (is_full()) return;
  if (m_words == nullptr || m_bit_count < 256) set_size(256, false);
  if (!has_words()) return;
  // Byte 5 lands in word 1 shifted by 8, which is bits 40 to 47.
  for (int i = 0; i < 32; ++i) m_words[i / 4] |= static_cast<std::uint32_t>(mask[i]) << (8 * (i % 4));
}

// Returns the 32 mask bytes applied, or 0 when there were no words to change.
int bit_array::and_not_bytes(const std::uint8_t* mask) {
  if (m_words == nullptr) return 0;
  if (is_full() || m_bit_count < 256) set_size(256, is_full());
  if (!has_words()) return 0;
  for (int i = 0; i < 32; ++i) m_words[i / 4] &= ~(static_cast<std::uint32_t>(mask[i]) << (8 * (i % 4)));
  return 32;
}
