// What the mail protocols share on the wire: SMTP reply lines, host texts with a port, RFC 2047
// encoded words, the dot-stuffed lines of a message, the caller's header block, and starting TLS
// on a connection that is already open (SMTP STARTTLS, POP3 STLS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/string.h"

namespace sockets {
class tcp_socket;
}

namespace mail {

// At most `limit` bytes of the text (a reply kept to say why a dialogue failed).
std::string bounded(std::string_view text, std::size_t limit = 512);

// One line of an SMTP reply: three digits, then "-" (more lines follow), a space or nothing.
struct smtp_reply {
  int code = -1;  // -1: not a reply line
  bool last = true;
  std::string_view text;  // after the separator

  bool positive() const { return code >= 200 && code < 400; }
  bool refusal() const { return code >= 400 && code < 600; }
};
smtp_reply parse_smtp_reply(std::string_view line);

// "host", "host:port", "[v6 literal]", "[v6 literal]:port" or a bare IPv6 literal; the port
// stays as given when the text names none. False for an empty host or a bad port.
bool split_host_port(std::string_view text, string& host, std::uint16_t& port);

// The text as RFC 2047 "B" words in UTF-8, each at most 75 characters, joined by a folding
// CR LF and space; an empty text gives nothing.
std::string encoded_words(std::string_view utf8);

// The text's lines (ended by CR LF, LF or a lone CR) each ended by CR LF, with one more "." in
// front of a line that starts with "."; a line end at the very end starts no further line.
void append_dot_stuffed(std::string& out, std::string_view text);

// The caller's extra header lines with CR LF line ends (LF accepted); false, and nothing added,
// when the text holds an empty line, a lone CR, a NUL or a line that is neither "Name: value"
// nor the continuation of one.
bool append_header_block(std::string& out, std::string_view text);

// Starts a client TLS handshake on an open connection, checking the peer against the host name
// unless check is false; the socket's OnConnect runs when it is done.
void start_tls(sockets::tcp_socket& socket, const string& host, bool check);
// Prepares a connection that is not open yet to negotiate TLS as soon as it connects.
void prepare_tls(sockets::tcp_socket& socket, const string& host, bool check);

}  // namespace mail
