// Base64 (RFC 4648 standard alphabet, "=" padding, no line breaks) between bytes and text.
#pragma once

#include <cstddef>

#include "object_model/object.h"
#include "object_model/types.h"

class memory;

namespace file {
class reader;
class writer;
class serializable;
}  // namespace file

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

  // Stream to stream: the bytes the reader gives until its end, as characters to the writer.
  void encode(::file::writer& text_out, ::file::reader& bytes_in) const;
  // Characters read one at a time until the reader ends (after a whole group) or the first
  // padded group; the bytes go to the writer as each group is decoded. Faults as above.
  void decode(::file::writer& bytes_out, ::file::reader& text_in) const;

  string encode(const ::memory& block) const;
  // The decoded bytes replace the block's contents.
  void decode(::memory& block, const char* text) const;
  // The object written through its serialisation into a memory file, and that file encoded.
  string encode(const ::file::serializable& object) const;
  // The text decoded into a memory file, which the object then reads itself from.
  void decode(::file::serializable& object, const char* text) const;

  string encode(const void* data, std::size_t size) const;
  // The bytes of a C text, without its terminator.
  string encode(const char* text) const;
  // The decoded bytes, NULs included: the string's length is the number of bytes decoded.
  string decode(const char* text) const;

  static constexpr char alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Value of each input byte: 0-63, 0 for "=", 128 for an illegal byte.
  unsigned char decoding_table[256];

private:
  // One group of four characters to its bytes (1 to 3); true when it was padded.
  bool decode_group(sink& out, const char group[4]) const;
};

}  // namespace str
