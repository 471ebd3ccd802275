// The wire texts of the mail protocols.
#include "net/mail/mail_wire.h"

#include <algorithm>

#include "net/address.h"
#include "net/tls/client_start.h"
#include "text/parse/msvc_runtime.h"
#include "text/str.h"
#include "text/unicode/base64.h"

namespace mail {

namespace {

// A plain range test, independent of the locale and defined for negative char values.
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The limit counts bytes, so the cut may fall inside a UTF-8 character; a shorter text comes back
// whole.
std::string bounded(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

// "250-SIZE 1000" gives code 250, last false and text "SIZE 1000"; a bare "250" is a last line
// with empty text. The text is a view into `line`, which must outlive the reply.
smtp_reply parse_smtp_reply(std::string_view line) {
  smtp_reply r;
  if (line.size() < 3 || !ascii_digit(line[0]) || !ascii_digit(line[1]) || !ascii_digit(line[2])) return r;
  // A fourth character other than a space or "-" means no reply line: "2500 x" keeps code -1 and
  // is neither positive nor a refusal.
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return r;
  r.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  r.last = line.size() == 3 || line[3] == ' ';
  r.text = line.size() > 4 ? line.substr(4) : std::string_view();
  return r;
}

// The host is written last, after all checks, so a false return leaves the caller's host as it
// was.
bool split_host_port(std::string_view text, string& host, std::uint16_t& port) {
  while (!text.empty() && msvc::is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && msvc::is_space(text.front())) text.remove_prefix(1);
  std::string_view name = text;
  std::string_view port_text;
  // Brackets separate the literal's colons from the port's: "[::1]:2525" gives "::1" and "2525".
  // After the "]" there may be nothing or ":" with a port; "[::1]x" and "[::1]:" are refused.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port_text = after.substr(1);
      if (port_text.empty()) return false;
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    // Exactly one colon means "host:port". With two or more the text is taken as a bare IPv6
    // literal and stays whole as the name.
    const std::size_t colon = text.find(':');
    name = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (port_text.empty()) return false;
  }
  // Catches ":25" and "[]" as well as an empty text.
  if (name.empty()) return false;
  if (!port_text.empty() && !::net::parse_port(port_text, port)) return false;
  host = string(name);
  return true;
}

// Each pass of the loop encodes one run of bytes as a complete word. 100 ASCII bytes become words
// of 45, 45 and 10 bytes; 45 is a multiple of 3, so the full words need no Base64 padding.
std::string encoded_words(std::string_view utf8) {
  // 75 characters a word: "=?utf-8?B?" and "?=" leave 63, so 60 Base64 characters, 45 bytes.
  constexpr std::size_t bytes_per_word = 45;
  struct to_text : str::base64::sink {
    std::string* out;
    void put(const char* data, std::size_t size) override { out->append(data, size); }
  };
  const str::base64 coder;
  std::string out;
  to_text sink;
  sink.out = &out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t end = std::min(at + bytes_per_word, utf8.size());
    // A character is never cut between two words.
    if (end < utf8.size()) {
      // Steps back over UTF-8 continuation bytes to the start of the character. With a two-byte
      // character at 44 and 45, the cut moves from 45 to 44. If the search reaches `at`, the full
      // cut stays, so the loop still advances.
      std::size_t back = end;
      while (back > at && (static_cast<unsigned char>(utf8[back]) & 0xC0) == 0x80) --back;
      if (back > at) end = back;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?B?";
    coder.encode(sink, utf8.data() + at, end - at);
    out += "?=";
    at = end;
  }
  return out;
}

// Turns "a", LF, ".b" into "a" CR LF "..b" CR LF. The lone "." that ends a message is not written
// here, and an empty text adds nothing.
void append_dot_stuffed(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end > at && text[at] == '.') out += '.';
    out.append(text.substr(at, end - at));
    out += "\r\n";
    // Takes CR LF as one line end; otherwise its LF would count as a further, empty line.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
}

// Lines collect in a block of their own and reach `out` after the last one has passed, which is
// why a refusal adds nothing.
bool append_header_block(std::string& out, std::string_view text) {
  std::string block;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Takes off the CR of a CR LF pair. A CR still in the line after that stands alone and is
    // refused.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line ends a message's header section, so one in here would push the remaining
    // headers into the body.
    if (line.empty() || line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
      return false;
    if (line.front() != ' ' && line.front() != '\t') {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return false;
      // The name must be visible ASCII: "X-A: 1" passes, "X A: 1" fails at its space.
      for (const char c : line.substr(0, colon))
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
    } else if (block.empty()) {
      // A continuation needs a line before it, so the block cannot begin with white space.
      return false;
    }
    // A header line never starts with ".", but the lines go through the same stuffing as the body.
    append_dot_stuffed(block, line);
    at = end + 1;
  }
  out += block;
  return true;
}

// pop3::run calls this before it opens a connection with implicit TLS; start_tls below serves the
// upgrade after STLS is accepted.
void prepare_tls(sockets::tcp_socket& socket, const string& host, bool check) {
  sockets::prepare_client_tls(socket, host, check);
}

void start_tls(sockets::tcp_socket& socket, const string& host, bool check) {
  sockets::start_client_tls(socket, host, check);
}

}  // namespace mail
