// The content coding of an HTTP body undone as the body arrives: gzip (one member after another),
// deflate as servers send it (in its zlib wrapper, or raw), or none. Decoding piece by piece lets
// a client hold the decoded body to a bound while it grows, whatever the compressed size.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace http {

class content_decoder {
public:
  enum class coding { identity, gzip, deflate, unsupported };
  // What a Content-Encoding value asks for: empty and "identity" are none; "gzip" (or "x-gzip")
  // and "deflate" are decoded; any other coding, and a list of several, cannot be.
  static coding coding_of(std::string_view content_encoding);
  // Whether an Accept-Encoding value offers the coding: named (or "*") without "q=0" (RFC 9110
  // section 12.5.3). No value offers none.
  static bool offered(std::string_view accept_encoding, coding c);

  // Receives decoded bytes; false stops the decoding (the receiver refused them).
  using sink = std::function<bool(const char*, std::size_t)>;

  explicit content_decoder(coding c);
  ~content_decoder();
  content_decoder(const content_decoder&) = delete;
  content_decoder& operator=(const content_decoder&) = delete;

  coding kind() const { return m_coding; }
  // Decodes the bytes into the sink; false once the data is not of the coding, or the sink said no.
  bool write(const char* bytes, std::size_t count, const sink& out);
  // Whether the coded data ended where a stream may end (no body at all counts as whole).
  bool finish();

private:
  struct zlib_state;
  // Opens inflate for the coding; a deflate body's first two bytes choose its form.
  bool start(const unsigned char* head);
  bool inflate_some(const unsigned char* bytes, std::size_t count, const sink& out);

  coding m_coding;
  std::unique_ptr<zlib_state> m_z;
  // The first byte of a deflate body, kept until the second tells the wrapper from raw data.
  unsigned char m_first = 0;
  bool m_have_first = false;
  bool m_seen_data = false;
  bool m_stream_ended = false;
  bool m_failed = false;
};

}  // namespace http
