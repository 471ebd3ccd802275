// Heap strings over framework blocks and the trace line built in one.
#include "text/heap_string.h"

#include <charconv>
#include <cstring>

#include "object_model/exception/call_stack.h"
#include "object_model/memory/allocation.h"
#include "text/string_failure.h"

namespace heap {

// One block belongs to each buffer: alloc creates or resizes it, the destructor frees it, and the
// character templates only turn a count into bytes. trace_log_at measures its line first, fills
// such a buffer in order and hands it on, the block going away on return.
heap_base::~heap_base() {
  memory_free(m_buffer);
  m_buffer = nullptr;
}

uint32 heap_base::alloc(uint32 bytes) {
  void* block = m_buffer == nullptr ? memory_alloc_unaligned(bytes) : memory_realloc(m_buffer, bytes);
  // A failed reallocation leaves the old block in place: keep it and its size.
  if (block == nullptr) string_failure::memory();
  m_buffer = block;
  m_size = bytes;
  return m_size;
}

template <typename Char>
heap<Char>::heap(uint32 count) {
  // Tested by division, since the product itself could wrap: for char16_t, counts up to 2147483647
  // pass.
  if (count > UINT32_MAX / sizeof(Char)) string_failure::memory();
  alloc(static_cast<uint32>(count * sizeof(Char)));
}

template class heap<char>;
template class heap<char16_t>;

}  // namespace heap

void trace_log_at(int level, const char* text, const char* file, int line) {
  if (text == nullptr) text = "";
  std::size_t size = std::strlen(text) + 8;
  // The fixed amounts cover the punctuation, the line's digits and the terminator.
  if (file != nullptr) size += std::strlen(file) + (line > 0 ? 60 : 30);
  if (size > UINT32_MAX) string_failure::memory();
  hstring buffer(static_cast<uint32>(size));
  char* out = buffer.chars();
  const std::size_t text_length = std::strlen(text);
  std::memcpy(out, text, text_length);
  out += text_length;
  if (file != nullptr) {
    *out++ = ',';
    *out++ = ' ';
    *out++ = '"';
    const std::size_t file_length = std::strlen(file);
    std::memcpy(out, file, file_length);
    out += file_length;
    if (line > 0) {
      *out++ = '(';
      // A positive 32-bit int has at most 10 digits, so 16 bytes are enough for to_chars.
      out = std::to_chars(out, out + 16, line).ptr;
      *out++ = ')';
    }
    *out++ = '"';
  }
  *out = 0;
  trace_level_message(level, buffer.chars());
}
