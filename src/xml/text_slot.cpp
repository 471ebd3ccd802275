// Copies of node texts and the turn of a pooled text into a string.
#include "xml/text_slot.h"

namespace xml {

text_slot::text_slot(const text_slot& other) {
  if (other.inline_text()) std::memcpy(static_cast<void*>(&m_string), static_cast<const void*>(&other.m_string), sizeof(string));
  else if (other.pooled()) set_record(text_pool::store(other.c_str(), static_cast<std::size_t>(other.get_length())));
  else new (&m_string) string(other.m_string);
}

text_slot& text_slot::operator=(const text_slot& other) {
  if (this == &other) return *this;
  if (other.packed()) {
    assign(other.c_str(), other.get_length());
    return *this;
  }
  return *this = other.m_string;
}

text_slot& text_slot::operator=(const string& text) {
  if (!packed()) {
    m_string = text;
    return *this;
  }
  // The text may live in this slot's own record: the string is taken before the record goes.
  string kept = text;
  reset();
  new (&m_string) string(static_cast<string&&>(kept));
  return *this;
}

void text_slot::assign(const char* text, strsize length) {
  if (length <= 0 || static_cast<std::size_t>(length) > text_pool::longest_text) {
    *this = string(text, length < 0 ? 0 : length);
    return;
  }
  if (length <= longest_inline) {
    // The text may lie in this slot (its own inline bytes): copied out before the slot changes.
    char kept[sizeof(char*)];
    std::memcpy(kept, text, static_cast<std::size_t>(length));
    reset();
    set_inline(kept, length);
    return;
  }
  const text_pool::record* r = text_pool::store(text, static_cast<std::size_t>(length));
  reset();
  set_record(r);
}

const string& text_slot::str() const {
  if (inline_text()) {
    string made(c_str(), get_length());  // may throw: the slot stays as it was
    new (&m_string) string(static_cast<string&&>(made));
  } else if (pooled()) {
    const text_pool::record* r = record();
    string made(r->chars(), static_cast<strsize>(r->length));  // may throw: the slot stays as it was
    new (&m_string) string(static_cast<string&&>(made));
    text_pool::release(r);
  }
  return m_string;
}

void text_slot::reset() noexcept {
  if (pooled()) text_pool::release(record());
  else if (!inline_text()) m_string.~string();
}

}  // namespace xml
