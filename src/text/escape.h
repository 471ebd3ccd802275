// Form-style URL encoding and decoding, and the entity table that escapes text for XML.
#pragma once

#include "containers/array.h"
#include "object_model/types.h"
#include "text/string.h"

// Letters, digits, "-", "." and "_" stay; a space becomes "+"; every other byte (UTF-8 bytes
// one by one, "~" too) becomes "%" and two upper-case hexadecimal digits.
string url_encode(const char* text);
// The same for exactly length bytes: a NUL among them is written as "%00", so that binary
// values travel whole.
string url_encode(const char* text, strsize length);
// What a decoder makes of "%00", which the C-text encoder never writes: a NUL inside a decoded text
// would cut it short for every caller that reads it as C text.
enum class url_nul {
  keep_escape,  // "%00" stays as it is
  drop,         // "%00" adds nothing
};
// Decodes at most length bytes of text (length < 0: up to its NUL): "+" is a space, "%%" a
// "%", "%" and two hexadecimal digits (either case) a byte. A "%" not followed by two digits
// within the input is kept as it is; "%00" as `nul` says.
string url_decode(const char* text, strsize length = -1, url_nul nul = url_nul::keep_escape);

namespace xml {

// Characters and the references that stand for them.
class entities {
public:
  // The five entities of XML: &amp; &lt; &gt; &quot; &apos;.
  entities();

  // Adds (or replaces) the reference of one UTF-8 character.
  void set(const char* character, const char* reference);

  // Characters of the text that have a reference.
  int count(const char* text) const;
  // Bytes of the escaped text, terminator not counted.
  strsize escaped_length(const char* text) const;
  // Writes the escaped text and a terminator into a buffer of capacity bytes (terminator
  // included), never past it: a reference or character that does not fit ends the output.
  // Returns the bytes written before the terminator.
  strsize write(const char* text, char* buffer, strsize capacity) const;
  // The escaped text; a null text gives an empty string.
  string escape(const char* text) const;

  // The process's XML table.
  static const entities& xml_entities();

private:
  // Index of the entry whose character starts at p, or -1.
  int find_at(const char* p) const;

  array<string> m_characters;
  array<string> m_references;
};

}  // namespace xml
