// Content codings undone through zlib's inflate, piece by piece.
#include "net/http/content_decoder.h"

#include <zlib.h>

#include <climits>
#include <string>

#include "text/str.h"

namespace http {

// Undoes gzip and deflate content codings on a body that arrives in pieces, and reads the header
// values that name codings. A decoder is made for one coding; write passes decoded bytes to the
// sink as they come, and finish tells whether the coded stream was complete. The zlib state is
// created at the first write that can settle the format. A failure is kept in m_failed, after
// which write and finish return false.
struct content_decoder::zlib_state {
  z_stream z{};
  bool open = false;
  ~zlib_state() {
    if (open) inflateEnd(&z);
  }
};

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// RFC 1950 section 2.2: method 8 with a window of at most 32 KiB, and the check bits.
bool zlib_header(unsigned char first, unsigned char second) {
  return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

}  // namespace

// Empty items and "identity" do not count, so "identity, gzip" gives gzip and an empty value gives
// identity, while "gzip, deflate" is unsupported.
content_decoder::coding content_decoder::coding_of(std::string_view value) {
  coding found = coding::identity;
  int codings = 0;
  std::size_t p = 0;
  for (;;) {
    const std::size_t comma = value.find(',', p);
    const std::string_view item = trimmed(value.substr(p, comma == std::string_view::npos ? comma : comma - p));
    if (!item.empty() && !str::iequals(item, "identity")) {
      ++codings;
      if (str::iequals(item, "gzip") || str::iequals(item, "x-gzip")) found = coding::gzip;
      else if (str::iequals(item, "deflate")) found = coding::deflate;
      else found = coding::unsupported;
    }
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  // Codings applied one over another are not undone here.
  return codings > 1 ? coding::unsupported : found;
}

// "gzip;q=0, *" refuses gzip because a named refusal outlasts the star, and "*;q=0, gzip" offers
// it because the name overrides the star in either order.
bool content_decoder::offered(std::string_view value, coding c) {
  if (c != coding::gzip && c != coding::deflate) return false;
  bool named = false;
  bool refused = false;
  std::size_t p = 0;
  for (;;) {
    const std::size_t comma = value.find(',', p);
    const std::string_view item = value.substr(p, comma == std::string_view::npos ? comma : comma - p);
    const std::size_t semicolon = item.find(';');
    const std::string_view token = trimmed(item.substr(0, semicolon));
    const bool matches = str::iequals(token, c == coding::gzip ? "gzip" : "deflate") ||
                         (c == coding::gzip && str::iequals(token, "x-gzip"));
    if (matches || token == "*") {
      // A weight of zero is a refusal: "q=0", "q=0.", "q=0.000".
      bool zero = false;
      if (semicolon != std::string_view::npos) {
        std::string_view q = trimmed(item.substr(semicolon + 1));
        if (q.size() >= 2 && (q[0] == 'q' || q[0] == 'Q') && q[1] == '=') {
          q = trimmed(q.substr(2));
          zero = !q.empty() && q[0] == '0' && q.find_first_not_of("0.", 1) == std::string_view::npos;
        }
      }
      // The coding named outright decides over "*".
      if (matches) {
        named = !zero;
        refused = zero;
      } else if (!refused && !named) {
        named = !zero;
      }
    }
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  return named && !refused;
}

content_decoder::content_decoder(coding c) : m_coding(c) { m_failed = c == coding::unsupported; }

// Defined here, where zlib_state is a complete type, as deleting it through the unique_ptr
// requires.
content_decoder::~content_decoder() = default;

bool content_decoder::start(const unsigned char* head) {
  int window = 16 + MAX_WBITS;
  if (m_coding == coding::deflate) {
    // "deflate" means the zlib format (RFC 9110 8.4.1.2), but servers send raw deflate too.
    window = zlib_header(head[0], head[1]) ? MAX_WBITS : -MAX_WBITS;
  }
  m_z = std::make_unique<zlib_state>();
  if (inflateInit2(&m_z->z, window) != Z_OK) return false;
  // Set only after a successful init, so the destructor does not end a stream that was never set
  // up.
  m_z->open = true;
  return true;
}

bool content_decoder::write(const char* data, std::size_t count, const sink& out) {
  if (m_failed) return false;
  if (count == 0) return true;
  if (m_coding == coding::identity) {
    if (out(data, count)) return true;
    m_failed = true;
    return false;
  }
  m_seen_data = true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (m_z == nullptr) {
    unsigned char head[2] = {0, 0};
    if (m_coding == coding::deflate) {
      // Which form a deflate body takes shows in its first two bytes.
      if (!m_have_first && count == 1) {
        m_first = bytes[0];
        m_have_first = true;
        return true;
      }
      head[0] = m_have_first ? m_first : bytes[0];
      head[1] = m_have_first ? bytes[0] : bytes[1];
    }
    if (!start(head)) {
      m_failed = true;
      return false;
    }
    // The byte held back belongs to the stream and has to be inflated before the current piece.
    if (m_have_first && !inflate_some(&m_first, 1, out)) return false;
  }
  return inflate_some(bytes, count, out);
}

bool content_decoder::inflate_some(const unsigned char* bytes, std::size_t count, const sink& out) {
  z_stream& z = m_z->z;
  unsigned char buffer[16384];
  while (count > 0) {
    if (m_stream_ended) {
      // Only another gzip member may follow a finished one; anything else is not the coding.
      if (m_coding != coding::gzip || bytes[0] != 0x1F || inflateReset(&z) != Z_OK) {
        m_failed = true;
        return false;
      }
      m_stream_ended = false;
    }
    // avail_in is an unsigned int, so a larger count goes in over several turns.
    const std::size_t taken = count < UINT_MAX ? count : UINT_MAX;
    z.next_in = const_cast<unsigned char*>(bytes);
    z.avail_in = static_cast<uInt>(taken);
    for (;;) {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      const int rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t made = sizeof buffer - z.avail_out;
      if (made > 0 && !out(reinterpret_cast<const char*>(buffer), made)) {
        m_failed = true;
        return false;
      }
      if (rc == Z_STREAM_END) {
        m_stream_ended = true;
        break;
      }
      // No progress with no input left is no error: the previous call just filled the buffer
      // exactly.
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
      if (rc != Z_OK) {
        m_failed = true;
        return false;
      }
      // A full buffer may mean more output is waiting inside zlib, so the loop ends only when
      // there was room to spare.
      if (z.avail_in == 0 && z.avail_out != 0) break;
    }
    // Bytes left after a stream end stay in count, and the next turn checks them as a new member.
    const std::size_t used = taken - z.avail_in;
    bytes += used;
    count -= used;
  }
  return true;
}

bool content_decoder::finish() {
  if (m_failed) return false;
  // An empty body passes, but a body cut short does not, including a deflate body of one byte,
  // which is still held back.
  if (m_coding == coding::identity || !m_seen_data) return true;
  return m_stream_ended;
}

}  // namespace http
