// Fuzz target: percent coding, markup escaping and entity references. Form encoding writes only
// unreserved bytes, "+" and "%XX", and decoding gives the text back; decoding any text stays within
// its length and never makes a NUL; every encoder style decodes back exactly. Markup escaping leaves
// no "<" or ">"; XML escaping measures what it writes and a short buffer is never overrun; HTML
// references decode back to what escaping and encoding replaced, and decoding never grows a text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/escape.h"
#include "text/string.h"
#include "xml/html/html.h"

using fuzz_support::require;

namespace {

bool same(const string& a, const string& b) {
  return a.get_length() == b.get_length() &&
         std::memcmp(a.c_str(), b.c_str(), static_cast<std::size_t>(a.get_length())) == 0;
}

bool is_hex_upper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void url_coding(const char* text, const std::uint8_t* data, std::size_t size) {
  const string original(text);
  const string encoded = url_encode(text);
  require(encoded.get_length() <= original.get_length() * 3);
  for (strsize i = 0; i < encoded.get_length(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      require(i + 2 < encoded.get_length() && is_hex_upper(encoded[i + 1]) && is_hex_upper(encoded[i + 2]));
      i += 2;
    } else {
      require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c == '+');
    }
  }
  require(same(url_decode(encoded), original));

  // Decoding bytes that need not end in a NUL, up to a length: an exact-size copy.
  const std::unique_ptr<char[]> exact(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  const strsize length = static_cast<strsize>(size);
  const string decoded = url_decode(exact.get(), length);
  require(decoded.get_length() <= length);
  require(std::memchr(decoded.c_str(), 0, static_cast<std::size_t>(decoded.get_length())) == nullptr);
  // The C text form reads up to the NUL and gives what the counted form gives for it.
  require(same(url_decode(text), url_decode(text, static_cast<strsize>(std::strlen(text)))));
}

// Every encoder style gives bytes the counted decoder turns back exactly, NULs included; decoding
// any bytes never grows them.
void percent_styles(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const strsize length = static_cast<strsize>(size);
  for (const percent_style* style : {&percent_form, &percent_rfc1738, &percent_path}) {
    const string encoded = percent_encode(bytes, length, *style);
    require(encoded.get_length() <= length * 3);
    require(same(percent_decode(encoded.c_str(), encoded.get_length(), percent_rfc1738_decoding),
                 string(bytes, length)));
  }
  require(percent_decode(bytes, length, percent_rfc1738_decoding).get_length() <= length);
}

// No style leaves markup that opens a tag or ends a reference early.
void markup_styles(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  for (const markup_style* style : {&markup_text, &markup_attribute, &markup_html, &markup_html_short, &markup_xml}) {
    const string escaped = markup_escape(bytes, static_cast<strsize>(size), *style);
    const std::string out(escaped.c_str(), static_cast<std::size_t>(escaped.get_length()));
    require(out.find('<') == std::string::npos && out.find('>') == std::string::npos);
    for (std::size_t at = out.find('&'); at != std::string::npos; at = out.find('&', at + 1)) {
      require(out.find(';', at) != std::string::npos);
    }
  }
}

void xml_escaping(const char* text) {
  const xml::entities& table = xml::entities::xml_entities();
  const string escaped = table.escape(text);
  require(escaped.get_length() == table.escaped_length(text));
  require(std::strchr(escaped.c_str(), '<') == nullptr && std::strchr(escaped.c_str(), '"') == nullptr);
  // A buffer too short for the whole text: the output stops inside it, terminator included.
  const strsize capacity = escaped.get_length() / 2 + 1;
  const std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(capacity)]);
  const strsize written = table.write(text, buffer.get(), capacity);
  require(written >= 0 && written < capacity && buffer[static_cast<std::size_t>(written)] == 0);
  require(std::strncmp(buffer.get(), escaped.c_str(), static_cast<std::size_t>(written)) == 0);
  require(same(html::get_html().decode_entities(escaped), string(text)));
}

void html_references(const char* text, const std::uint8_t* data, std::size_t size) {
  const html::html& h = html::get_html();
  const string original(text);
  require(same(h.decode_entities(h.escape_special_chars(text)), original));
  require(same(h.decode_entities(h.encode_entities(text)), original));
  const string any(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  const string decoded = h.decode_entities(any);
  require(decoded.get_length() <= any.get_length());
  string one;
  const int consumed = h.resolve_entity(text, one);
  require(consumed >= 0 && static_cast<std::size_t>(consumed) <= std::strlen(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string owned(reinterpret_cast<const char*>(data), size);
  const char* text = owned.c_str();  // the C text readers read up to the first NUL
  url_coding(text, data, size);
  percent_styles(data, size);
  markup_styles(data, size);
  xml_escaping(text);
  html_references(text, data, size);
  return 0;
}
