// The table of single-byte characters that XML text writes as entity references, searched in
// the order the entries were added.
#pragma once

#include "containers/array.h"
#include "text/string.h"

struct markup_style;

namespace xml {

// One entry: the character and its reference without the leading ampersand ("amp;").
struct entity {
  char character = 0;
  string reference;
  strsize length = 0;
};

class entity_array : public array<entity> {
public:
  entity_array() = default;
  entity_array(const entity_array& other) : object(), array<entity>(other) {}
  entity_array& operator=(const entity_array& other) {
    array<entity>::operator=(other);
    return *this;
  }
  ~entity_array() override = default;

  // A leading ampersand of the reference is dropped; the length is what remains.
  void add(char character, const char* reference);
  // An entry for every character the markup escape of that style writes as a reference, in byte
  // order; for markup_xml, XML's five predefined entities.
  void add_references_of(const markup_style& style);
  const entity* find_by_char(char character) const;
  // The first entry whose reference text begins the text; null when none does.
  const entity* find_by_reference(const char* text) const;
  // The same, reading no byte at or past end.
  const entity* find_by_reference(const char* text, const char* end) const;

  // Each "&" followed by an entry's reference becomes the entry's character; any other "&"
  // stays. Character references ("&#...") are never decoded.
  string decode(const string& text) const;
  // Every character that has an entry becomes "&" and its reference; the text itself (shared)
  // when nothing needs it.
  string escape(const string& text) const;
  // The same into out; a null text leaves out untouched.
  void escape_to(string& out, const char* text) const;
};

}  // namespace xml
