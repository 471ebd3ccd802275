// Base64 encoding and strict decoding.
#include "text/unicode/base64.h"

#include <cstdio>
#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/memory_file.h"
#include "streams/serializable.h"
#include "text/string.h"

namespace str {

namespace {

// Turns bytes into base64 characters and back, passing results to a sink in small pieces, so that
// one encoding loop and one group decoder serve strings, memory blocks, writers and serialisable
// objects. The adapters here forward each piece to a target they hold by reference, which must
// outlive them. The constructor fills the decoding table that the const methods then only read.
// Faulty text ends decoding with an io_exception.
struct string_sink final : base64::sink {
  string& out;
  explicit string_sink(string& s) : out(s) {}
  void put(const char* data, std::size_t size) override { out.append(data, static_cast<strsize>(size)); }
};

struct writer_sink final : base64::sink {
  ::file::writer& out;
  explicit writer_sink(::file::writer& w) : out(w) {}
  void put(const char* data, std::size_t size) override { out.write(data, size); }
};

struct memory_sink final : base64::sink {
  ::memory& out;
  explicit memory_sink(::memory& m) : out(m) {}
  void put(const char* data, std::size_t size) override { out.append(data, static_cast<uint32>(size)); }
};

[[noreturn]] void throw_illegal(char c) {
  char text[64];
  std::snprintf(text, sizeof text, "Illegal character '%ca' in input spfile->\n", c);
  throw io_exception(get_thread_app(), text);
}

}  // namespace

base64::base64() {
  // 128 sets the high bit, which no value from 0 to 63 has, so decode_group can spot an illegal
  // byte with one mask.
  std::memset(decoding_table, 128, sizeof decoding_table);
  for (int i = 0; i < 64; ++i) decoding_table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  // Padding passes the illegal-byte test and adds only zero bits; decode_group tells it from "A",
  // whose value is also 0, by looking at the character itself.
  decoding_table[static_cast<unsigned char>('=')] = 0;
}

void base64::encode(sink& out, const void* data, std::size_t size) const {
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t n = size - i < 3 ? size - i : 3;
    const unsigned b0 = b[i], b1 = n > 1 ? b[i + 1] : 0, b2 = n > 2 ? b[i + 2] : 0;
    // The single byte "M" (77) gives the indices 77 >> 2 = 19 and (77 << 4) & 0x3F = 16, hence
    // "TQ==".
    const char group[4] = {alphabet[b0 >> 2], alphabet[((b0 << 4) & 0x3F) | (b1 >> 4)],
                           n > 1 ? alphabet[((b1 << 2) & 0x3F) | (b2 >> 6)] : '=',
                           n > 2 ? alphabet[b2 & 0x3F] : '='};
    out.put(group, 4);
  }
}

bool base64::decode_group(sink& out, const char group[4]) const {
  unsigned char s[4];
  bool pad[4];
  for (int k = 0; k < 4; ++k) {
    s[k] = decoding_table[static_cast<unsigned char>(group[k])];
    pad[k] = group[k] == '=';
    if (s[k] & 0x80) throw_illegal(group[k]);
  }
  // "=" stands only at the end of a group: "xx==" or "xxx=".
  if (pad[0]) throw_illegal(group[0]);
  if (pad[1]) throw_illegal(group[1]);
  if (pad[2] && !pad[3]) throw_illegal(group[2]);
  // For "TWE=" the values are 19, 22, 4 and 0: the first byte is 76 | 1 = 77, the second 353 cut
  // to eight bits = 97, so "Ma" goes out and the third byte is dropped.
  const char bytes[3] = {static_cast<char>((s[0] << 2) | (s[1] >> 4)), static_cast<char>((s[1] << 4) | (s[2] >> 2)),
                         static_cast<char>((s[2] << 6) | s[3])};
  out.put(bytes, pad[2] ? 1 : pad[3] ? 2 : 3);
  return pad[3];
}

void base64::decode(sink& out, const char* text, std::size_t size) const {
  if (!text) return;
  std::size_t i = 0;
  // The size is tested before the character is read, so a bounded text needs no terminator.
  auto at_end = [&](std::size_t k) { return k >= size || text[k] == 0; };
  while (!at_end(i)) {
    char group[4];
    for (int k = 0; k < 4; ++k) {
      if (at_end(i + k)) throw io_exception(get_thread_app(), "Input file incomplete.\n");
      group[k] = text[i + k];
    }
    if (decode_group(out, group)) return;  // the first padded group ends the text
    i += 4;
  }
}

void base64::encode(::file::writer& text_out, ::file::reader& bytes_in) const {
  writer_sink out(text_out);
  for (;;) {
    unsigned char group[3];
    std::size_t got = 0;
    // A reader may hand out fewer bytes than asked before its end.
    while (got < 3) {
      // A group left short in mid-stream would be padded, and decoding stops at the first padded
      // group, so the loop fills all three bytes unless the reader has ended.
      const memsize n = bytes_in.read(group + got, 3 - got);
      if (n == 0) break;
      got += n;
    }
    if (got == 0) return;
    encode(out, group, got);
    if (got < 3) return;
  }
}

void base64::decode(::file::writer& bytes_out, ::file::reader& text_in) const {
  writer_sink out(bytes_out);
  for (;;) {
    char group[4];
    for (int k = 0; k < 4; ++k) {
      // Reading single characters leaves whatever follows a padded group unread in the reader.
      if (text_in.read(group + k, 1) == 0) {
        if (k == 0) return;
        throw io_exception(get_thread_app(), "Input file incomplete.\n");
      }
    }
    if (decode_group(out, group)) return;
  }
}

string base64::encode(const ::memory& block) const { return encode(block.get_data(), block.get_size()); }

void base64::decode(::memory& block, const char* text) const {
  memory_sink out(block);
  // The sink appends, so the old contents must go first; a null text then leaves the block empty.
  block.allocate(0);
  decode(out, text);
}

string base64::encode(const ::file::serializable& object) const {
  memory_file file;
  {
    ::file::byte_ostream stream(&file);
    object.write(stream);
  }
  file.seek_to_begin();
  return encode(file.get_data(), file.get_size());
}

void base64::decode(::file::serializable& object, const char* text) const {
  memory_file file;
  writer_sink out(file);
  // The whole text is decoded before object.read runs, so a fault throws while the object is still
  // untouched.
  decode(out, text);
  file.seek_to_begin();
  ::file::byte_istream stream(&file);
  object.read(stream);
}

string base64::encode(const void* data, std::size_t size) const {
  string out;
  string_sink s(out);
  encode(s, data, size);
  return out;
}

string base64::encode(const char* text) const { return encode(text, text ? std::strlen(text) : 0); }

string base64::decode(const char* text) const {
  string out;
  string_sink s(out);
  decode(s, text);
  return out;
}

}  // namespace str
