// Base64 encoding and strict decoding.
#include "text/unicode/base64.h"

#include <cstdio>
#include <cstring>

#include "object_model/exception/exception.h"
#include "text/string.h"

namespace str {

namespace {

struct string_sink final : base64::sink {
  string& out;
  explicit string_sink(string& s) : out(s) {}
  void put(const char* data, std::size_t size) override { out.append(data, static_cast<strsize>(size)); }
};

[[noreturn]] void throw_illegal(char c) {
  char text[64];
  std::snprintf(text, sizeof text, "Illegal character '%ca' in input spfile->\n", c);
  throw io_exception(get_thread_app(), text);
}

}  // namespace

base64::base64() {
  std::memset(decoding_table, 128, sizeof decoding_table);
  for (int i = 0; i < 64; ++i) decoding_table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  decoding_table[static_cast<unsigned char>('=')] = 0;
}

void base64::encode(sink& out, const void* data, std::size_t size) const {
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t n = size - i < 3 ? size - i : 3;
    const unsigned b0 = b[i], b1 = n > 1 ? b[i + 1] : 0, b2 = n > 2 ? b[i + 2] : 0;
    const char group[4] = {alphabet[b0 >> 2], alphabet[((b0 << 4) & 0x3F) | (b1 >> 4)],
                           n > 1 ? alphabet[((b1 << 2) & 0x3F) | (b2 >> 6)] : '=',
                           n > 2 ? alphabet[b2 & 0x3F] : '='};
    out.put(group, 4);
  }
}

void base64::decode(sink& out, const char* text, std::size_t size) const {
  if (!text) return;
  std::size_t i = 0;
  auto at_end = [&](std::size_t k) { return k >= size || text[k] == 0; };
  while (!at_end(i)) {
    unsigned char s[4];
    bool pad[4];
    for (int k = 0; k < 4; ++k) {
      if (at_end(i + k)) throw io_exception(get_thread_app(), "Input file incomplete.\n");
      const char c = text[i + k];
      s[k] = decoding_table[static_cast<unsigned char>(c)];
      pad[k] = c == '=';
      if (s[k] & 0x80) throw_illegal(c);
    }
    // "=" stands only at the end of a group: "xx==" or "xxx=".
    if (pad[0]) throw_illegal(text[i]);
    if (pad[1]) throw_illegal(text[i + 1]);
    if (pad[2] && !pad[3]) throw_illegal(text[i + 2]);
    const char bytes[3] = {static_cast<char>((s[0] << 2) | (s[1] >> 4)), static_cast<char>((s[1] << 4) | (s[2] >> 2)),
                           static_cast<char>((s[2] << 6) | s[3])};
    out.put(bytes, pad[2] ? 1 : pad[3] ? 2 : 3);
    if (pad[3]) return;  // the first padded group ends the text
    i += 4;
  }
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
