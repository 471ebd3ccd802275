// The entity table: entries, lookups, decoding and escaping.
#include "xml/entity_array.h"

#include <cstring>
#include <string>

#include "text/escape.h"

namespace xml {

void entity_array::add(char character, const char* reference) {
  entity e;
  e.character = character;
  const char* text = reference == nullptr ? "" : reference;
  if (*text == '&') ++text;
  e.reference = text;
  e.length = e.reference.get_length();
  array<entity>::add(e);
}

void entity_array::add_references_of(const markup_style& style) {
  for (int c = 0; c < 256; ++c) {
    const char character = static_cast<char>(c);
    if (const char* reference = markup_reference(character, style)) add(character, reference);
  }
}

const entity* entity_array::find_by_char(char character) const {
  for (int i = 0; i < get_size(); ++i)
    if (get_data()[i].character == character) return get_data() + i;
  return nullptr;
}

const entity* entity_array::find_by_reference(const char* text) const {
  if (text == nullptr) return nullptr;
  for (int i = 0; i < get_size(); ++i) {
    const entity& e = get_data()[i];
    if (e.length > 0 && std::strncmp(text, e.reference.c_str(), static_cast<std::size_t>(e.length)) == 0)
      return &e;
  }
  return nullptr;
}

const entity* entity_array::find_by_reference(const char* text, const char* end) const {
  if (text == nullptr) return nullptr;
  for (int i = 0; i < get_size(); ++i) {
    const entity& e = get_data()[i];
    if (e.length > 0 && end - text >= e.length &&
        std::memcmp(text, e.reference.c_str(), static_cast<std::size_t>(e.length)) == 0)
      return &e;
  }
  return nullptr;
}

string entity_array::decode(const string& text) const {
  const char* p = text.c_str();
  const char* end = p + text.get_length();
  const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
  if (amp == nullptr) return text;
  std::string out;
  while (amp != nullptr) {
    out.append(p, static_cast<std::size_t>(amp - p));
    p = amp + 1;
    if (const entity* e = find_by_reference(p, end)) {
      out += e->character;
      p += e->length;
    } else {
      out += '&';
    }
    amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
  }
  out.append(p, static_cast<std::size_t>(end - p));
  return string(out);
}

string entity_array::escape(const string& text) const {
  const char* p = text.c_str();
  const char* end = p + text.get_length();
  const char* q = p;
  while (q < end && find_by_char(*q) == nullptr) ++q;
  if (q == end) return text;
  std::string out(p, static_cast<std::size_t>(q - p));
  for (; q < end; ++q) {
    if (const entity* e = find_by_char(*q)) {
      out += '&';
      out.append(e->reference.c_str(), static_cast<std::size_t>(e->length));
    } else {
      out += *q;
    }
  }
  return string(out);
}

void entity_array::escape_to(string& out, const char* text) const {
  if (text == nullptr) return;
  out = escape(string(text));
}

}  // namespace xml
