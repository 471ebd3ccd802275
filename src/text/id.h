// Interned identifiers: the 16-byte `id` value (null, empty, integer or interned text) and
// the process-wide `id_space` that stores every distinct text once.
#pragma once

#include <cstring>

#include "object_model/types.h"

class id_space;
class critical_section;

class id {
public:
  enum kind_value : int64 {
    kind_null = 0,
    kind_empty = 1,
    kind_integer = 2,
    kind_text = 3,
  };

  // The null id: all 16 bytes zero.
  constexpr id() noexcept : m_kind(kind_null), m_i(0) {}
  // Null text gives the null id; any other text is interned.
  id(const char* text);
  // The id of a string's characters; an empty string gives the text id of "".
  id(const string& text);
  constexpr id(int value) noexcept : m_kind(kind_integer), m_i(value) {}
  constexpr id(int64 value) noexcept : m_kind(kind_integer), m_i(value) {}

  // For a caller that guarantees a non-null text: skips the null test.
  static id from_text(const char* text);
  // Builds an id from its two words as they are (kinds the framework never makes included).
  static constexpr id from_words(int64 kind, int64 body) noexcept {
    id result;
    result.m_kind = kind;
    result.m_i = body;
    return result;
  }
  // The empty id (kind 1).
  static constexpr id empty() noexcept { return from_words(kind_empty, 0); }

  int64 kind() const noexcept { return m_kind; }
  // The number of an integer id; the text address of a text id as an integer; else 0.
  int64 body() const noexcept { return m_i; }
  bool is_null() const noexcept { return m_kind == kind_null && m_i == 0; }
  bool is_text() const noexcept { return m_kind == kind_text; }
  bool is_integer() const noexcept { return m_kind == kind_integer; }
  int64 as_int64() const noexcept { return m_kind == kind_integer ? m_i : 0; }

  // The interned text of a text id; null for every other id.
  const char* c_str() const noexcept { return m_kind == kind_text ? m_psz : nullptr; }
  // Null id, kind 1, and text ids whose text is null or "".
  bool is_empty() const noexcept {
    if (m_kind == kind_null || m_kind == kind_empty) return true;
    if (m_kind == kind_text) return m_psz == nullptr || *m_psz == '\0';
    return false;
  }

  // "(null)", the text, the decimal number, or "(type:K,body:B)".
  string to_string() const;
  // The same text without building a string: either the interned text or the buffer filled.
  static constexpr std::size_t text_form_size = 64;
  const char* text_form(char (&buffer)[text_form_size]) const noexcept;

  // Text ids: h = h * 33 + c over the signed bytes of the text; other ids mix body and kind.
  uint32 hash() const noexcept {
    if (m_kind == kind_text) {
      uint64 h = 0;
      if (m_psz != nullptr) {
        for (const char* p = m_psz; *p != '\0'; ++p) {
          h = h * 33u + static_cast<uint64>(static_cast<int64>(static_cast<signed char>(*p)));
        }
      }
      return static_cast<uint32>(h);
    }
    return (static_cast<uint32>(static_cast<uint64>(m_i)) >> 8) |
           (static_cast<uint32>(static_cast<uint64>(m_kind)) << 24);
  }

  // Equal when both words are equal: interning makes equal texts share one address.
  friend bool operator==(const id& a, const id& b) noexcept {
    return a.m_kind == b.m_kind && a.m_i == b.m_i;
  }
  // Only a text id can equal a C text (compared byte by byte); a text id without text
  // equals only a null argument.
  bool operator==(const char* text) const noexcept {
    if (m_kind != kind_text) return false;
    if (m_psz == nullptr || text == nullptr) return m_psz == text;
    return std::strcmp(m_psz, text) == 0;
  }
  // Keeps `x == 0` a number comparison rather than a null-text one.
  bool operator==(int value) const noexcept { return *this == id(value); }
  bool operator==(int64 value) const noexcept { return *this == id(value); }

private:
  friend class id_space;

  int64 m_kind;
  union {
    int64 m_i;
    const char* m_psz;
  };
};

static_assert(sizeof(id) == 16, "id: a kind word and a body word");
static_assert(sizeof(const char*) == sizeof(int64), "the text address fills the body word");

// Concatenation of an id's text with a C text.
string operator+(const id& a, const char* b);
string operator+(const char* a, const id& b);

// The single store of interned texts, each text in its own framework block, kept until the
// space itself is destroyed. Texts are found through a hash index, so interning stays constant
// time however many texts there are; the sorted list (unsigned byte order) is brought up to date
// when it is inspected.
class id_space {
public:
  id_space();
  virtual ~id_space();
  id_space(const id_space&) = delete;
  id_space& operator=(const id_space&) = delete;

  // The text id of a non-null text, interning the text when it is new.
  id get_id(const char* text);

  // Number of interned texts and the text at a position (sorted order); for inspection.
  int count() const;
  const char* text_at(int index) const;

  // The process's space: created on first use (or by the module's set-up) and kept until
  // `destroy_global` at module teardown, so ids stay valid for the whole process.
  static id_space& get();
  static void create_global();
  static void destroy_global() noexcept;

private:
  // The index slot of text (length bytes): where it is, or the empty slot where it would go.
  std::size_t slot_of(const char* text, std::size_t length) const noexcept;
  // Room for one more text in the list and in the index (the index at most half full).
  void reserve_one();
  // Sorts the texts added since the last inspection into the sorted list.
  void sort_texts() const;

  // Every search and insertion runs under it (spin count 4000).
  critical_section* m_lock;
  // Every interned text: [0, m_sorted) in byte order, then the newer ones as they came.
  mutable const char** m_texts;
  int m_count;
  int m_capacity;
  mutable int m_sorted = 0;
  // Open addressing over the text pointers; a power of two of slots, null when empty.
  const char** m_slots = nullptr;
  std::size_t m_slot_count = 0;
};

// The global accessor by its framework name.
inline id_space& get_id_space() { return id_space::get(); }
