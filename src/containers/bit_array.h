// bit_array: a set of small non-negative integers with cheap "empty" and "full" states, so a
// character class of 256 pages costs memory only for its mixed pages.
#pragma once

#include <cstdint>

class bit_array {
public:
  bit_array() = default;
  ~bit_array();
  bit_array(const bit_array&) = delete;
  bit_array& operator=(const bit_array&) = delete;

  bool test(int i) const;
  void set(int i);
  void clear(int i);
  void set_range(int a, int b);
  void clear_range(int a, int b);

  void or_with(const bit_array& other);
  void and_with(const bit_array& other);
  void and_not_with(const bit_array& other);

  // mask: 32 bytes, bit i of the set = bit i % 8 of byte i / 8.
  void or_bytes(const std::uint8_t* mask);
  int and_not_bytes(const std::uint8_t* mask);

  // Sets the width to n bits; bits from the old width up to n - 1 take `fill`.
  void set_size(int n, bool fill);
  // set_size only when the set is empty, full or narrower than n bits.
  void reserve(int n, bool fill);

  int get_bit_count() const { return m_bit_count; }
  bool is_empty() const { return m_words == nullptr; }
  bool is_full() const { return m_words == full_marker(); }

private:
  static std::uint32_t* full_marker() { return reinterpret_cast<std::uint32_t*>(std::uintptr_t{1}); }
  bool has_words() const { return m_words != nullptr && m_words != full_marker(); }
  void release_words();
  void become_empty();
  void become_full();
  // Sets or clears bits a..b inclusive of the word array; true when every word was covered.
  bool fill_range(int a, int b, bool value);

  std::uint32_t* m_words = nullptr;  // null: empty; full_marker(): full; else the words
  int m_word_count = 0;
  int m_bit_count = 0;
};
