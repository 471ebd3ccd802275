// Base64 (RFC 4648 standard alphabet, "=" padding, no line breaks) between bytes and text.
#pragma once

#include <cstddef>

#include "object_model/object.h"
#include "object_model/types.h"

namespace str {

class base64 : virtual public ::object {
public:
  base64();

  // Receives encoded characters or decoded bytes as they are produced.
  struct sink {
    virtual void put(const char* data, std::size_t size) = 0;

  protected:
    ~sink() = default;
  };

  // Encodes size bytes.
  void encode(sink& out, const void* data, std::size_t size) const;
  // Decodes a NUL-terminated text (or its first size bytes). Decoding ends after the first
  // padded group. Throws io_exception for an illegal character (white space included, and "="
  // anywhere but the padding) and for a cut last group; the bytes of the whole groups before
  // the fault have already gone to out.
  void decode(sink& out, const char* text, std::size_t size = static_cast<std::size_t>(-1)) const;

  string encode(const void* data, std::size_t size) const;
  // The bytes of a C text, without its terminator.
  string encode(const char* text) const;
  // The decoded bytes, NULs included: the string's length is the number of bytes decoded.
  string decode(const char* text) const;

  static constexpr char alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Value of each input byte: 0-63, 0 for "=", 128 for an illegal byte.
  unsigned char decoding_table[256];
};

}  // namespace str
