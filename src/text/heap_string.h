// Heap strings: owned scratch buffers for narrow and UTF-16 text in framework blocks, with no
// sharing and no length bookkeeping; and trace_log_at, which builds its line in one.
#pragma once

#include "object_model/types.h"

namespace heap {

class heap_base {
 public:
  heap_base() noexcept = default;
  heap_base(const heap_base&) = delete;
  heap_base& operator=(const heap_base&) = delete;
  virtual ~heap_base();

  // Gives the buffer that many bytes, keeping the old bytes up to the smaller size; returns
  // the size now held. memory_exception when no block is had (buffer and size stay as they were).
  virtual uint32 alloc(uint32 bytes);

  void* buffer() const noexcept { return m_buffer; }
  uint32 size() const noexcept { return m_size; }

 protected:
  void* m_buffer = nullptr;
  uint32 m_size = 0;
};

template <typename Char>
class heap : public heap_base {
 public:
  // count characters of storage, allocated at once.
  explicit heap(uint32 count);

  Char* chars() const noexcept { return static_cast<Char*>(m_buffer); }
  operator Char*() const noexcept { return chars(); }  // NOLINT: used directly as a character array
  uint32 count() const noexcept { return m_size / sizeof(Char); }
};

extern template class heap<char>;
extern template class heap<char16_t>;

}  // namespace heap

class hstring : public heap::heap<char> {
 public:
  explicit hstring(uint32 count) : ::heap::heap<char>(count) {}
};

class hwstring : public heap::heap<char16_t> {
 public:
  explicit hwstring(uint32 count) : ::heap::heap<char16_t>(count) {}
};

// One trace line: the text, then, when a file is given, ", \"file(line)\"" (the line only when
// above 0); written through trace_level_message at the level (I 0, W 1, E 2, D otherwise).
void trace_log_at(int level, const char* text, const char* file, int line);
