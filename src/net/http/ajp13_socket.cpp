// AJP13 packets: every read is checked against the packet, so a short or lying packet closes the
// connection instead of reading past it.
#include "net/http/ajp13_socket.h"
#include "net/http/message_grammar.h"

#include <cstring>

#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "text/str.h"

namespace sockets {

namespace {

// Speaks the container side of AJP13 over a TCP connection. Incoming bytes collect in one buffer
// until a four-byte header and then its payload are whole, and the payload goes to on_packet.
// While body_left is above zero a payload is taken as request body; otherwise its first byte
// selects the action, and a forwarded request is decoded into request. Once the body is complete
// on_request runs, and send_reply sends response as header, chunk and end packets. m_sending spans
// the reply, and a packet arriving in that time closes the connection.
constexpr std::size_t body_chunk_limit = 8186;  // packet size less the headers of a chunk packet

// Reads the values of one packet; any read past its end sets `failed` and yields nothing.
class ajp_reader {
public:
  ajp_reader(const unsigned char* bytes, std::size_t length) : p(bytes), end(bytes + length) {}
  int byte() {
    if (end - p < 1) return fail();
    return *p++;
  }
  int integer() {
    if (end - p < 2) return fail();
    const int v = (p[0] << 8) | p[1];
    p += 2;
    return v;
  }
  bool boolean() { return (byte() & 1) != 0; }
  // A string is a two-byte length, the bytes, and a NUL the length does not count: 00 03 'a' 'b'
  // 'c' 00 takes six bytes. Length 0xFFFF marks an absent string with nothing after it, and gives
  // empty text without setting failed.
  std::string text() {
    const int length = integer();
    if (failed || length == 0xFFFF) return {};
    if (end - p < length + 1 || p[length] != 0) {
      fail();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    p += length + 1;
    return s;
  }
  // Looks without consuming and gives -1 at the end without setting failed, so forward_request can
  // tell a coded header name from a spelled-out one before reading it.
  int peek() const { return end - p >= 1 ? *p : -1; }
  bool failed = false;

private:
  int fail() {
    failed = true;
    // Moving to the end makes later reads fail too, so a caller may read a run of values and test
    // failed once afterwards.
    p = end;
    return 0;
  }
  const unsigned char* p;
  const unsigned char* end;
};

// High byte first, and just the low 16 bits: 8186 goes out as 1F FA.
void put_integer(std::string& out, int v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put_text(std::string& out, const std::string& s) {
  put_integer(out, static_cast<int>(s.size()));
  out += s;
  out += '\0';
}

std::string lower(std::string s) {
  str::make_lower(s);
  return s;
}

}  // namespace

const AjpBaseSocket::Initializer& AjpBaseSocket::tables() const { return ::sockets::sockets::ajp_code_tables(get_app()); }

AjpBaseSocket::AjpBaseSocket(base_socket_handler& handler)
    : ::object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler) {}

void AjpBaseSocket::OnRawData(const char* bytes, std::size_t count) {
  while (count > 0 && !CloseAndDelete()) {
    // Takes no more than the current header or payload still lacks, so a piece holding the end of
    // one packet and the start of the next is split here. With needed 4 and received 3, one byte
    // is taken and the rest waits for the next turn.
    const std::size_t take = needed - received < count ? needed - received : count;
    std::memcpy(buffer + received, bytes, take);
    received += take;
    bytes += take;
    count -= take;
    if (received < needed) return;
    if (state == 0) {
      const int magic = (buffer[0] << 8) | buffer[1];
      const int length = (buffer[2] << 8) | buffer[3];
      // Must run before needed takes the length: closing on a length above packet_size keeps the
      // memcpy within buffer, so an override has to keep that limit.
      on_packet_header(magic, length);
      if (CloseAndDelete()) return;
      if (length == 0) {
        received = 0;
        on_packet(buffer, 0);
        continue;
      }
      state = 1;
      needed = static_cast<std::size_t>(length);
      received = 0;
    } else {
      const std::size_t length = needed;
      // Reset before the call, so that the next bytes are read as a header. The payload lies in
      // buffer and later packets overwrite it, so on_packet must copy what it keeps.
      state = 0;
      needed = 4;
      received = 0;
      on_packet(buffer, length);
    }
  }
}

void AjpBaseSocket::on_packet_header(int magic, int length) {
  if (magic != 0x1234 || static_cast<std::size_t>(length) > packet_size) {
    Log("AjpBaseSocket", magic, "bad packet header", LOG_LEVEL_WARNING);
    SetCloseAndDelete(true);
  }
}

void AjpBaseSocket::send_packet(const std::string& payload) {
  std::string packet = "AB";
  put_integer(packet, static_cast<int>(payload.size()));
  packet += payload;
  write(packet.data(), packet.size());
}

// Virtual bases are built by the most derived class, so they are named again here, and a class
// derived from this one has to name them too.
Ajp13Socket::Ajp13Socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      AjpBaseSocket(handler),
      request(handler.get_app()),
      response(handler.get_app()) {}

std::string& Ajp13Socket::required_secret() {
  static std::string secret;
  return secret;
}

void Ajp13Socket::on_packet(const unsigned char* bytes, std::size_t length) {
  if (m_sending) {
    // The web server sends nothing while we answer.
    SetCloseAndDelete(true);
    return;
  }
  // A body packet has no type byte, just a two-byte size and the data, so this test has to come
  // before the switch. The size must fit the payload and not exceed what is still owed.
  if (body_left > 0) {
    ajp_reader r(bytes, length);
    const int size = length == 0 ? 0 : r.integer();
    if (r.failed || (length > 0 && static_cast<std::size_t>(size) + 2 > length) || size > body_left) {
      SetCloseAndDelete(true);
      return;
    }
    if (size == 0) {
      // The body ended before its announced length.
      SetCloseAndDelete(true);
      return;
    }
    request.write(bytes + 2, static_cast<memsize>(size));
    body_left -= size;
    if (body_left > 0) {
      std::string ask(1, '\x06');
      // Asks for no more than one packet can carry. For a body of 20000 bytes, a first packet of
      // 8186 leaves 11814, the next 8186 leave 3628, and the last request is for 3628.
      put_integer(ask, static_cast<int>(body_left < static_cast<std::int64_t>(body_chunk_limit) ? body_left : body_chunk_limit));
      send_packet(ask);
    } else {
      request_complete();
    }
    return;
  }
  if (length == 0) {
    SetCloseAndDelete(true);
    return;
  }
  switch (bytes[0]) {
    case 2:
      forward_request(bytes + 1, length - 1);
      break;
    case 10:
      send_packet(std::string(1, '\x09'));  // CPong: the web server's health check
      break;
    case 7:
    case 8:
      break;
    default:
      SetCloseAndDelete(true);
      break;
  }
}

void Ajp13Socket::forward_request(const unsigned char* bytes, std::size_t length) {
  const Initializer& t = tables();
  request.clear();
  response.clear();
  ajp_reader r(bytes, length);
  const int method = r.byte();
  const std::string protocol = r.text();
  const std::string uri = r.text();
  const std::string remote_addr = r.text();
  const std::string remote_host = r.text();
  const std::string server_name = r.text();
  const int server_port = r.integer();
  const bool https = r.boolean();
  const int header_count = r.integer();
  const auto method_name = t.method_names.find(method);
  // A bad code does not stop the decoding: bad and r.failed are tested together after the
  // attributes, before on_request can be reached.
  bool bad = r.failed || method_name == t.method_names.end();
  const std::string method_text = bad ? std::string() : method_name->second;
  request.attributes["http_method"] = method_text.c_str();
  request.method = id(lower(method_text).c_str());
  request.attributes["http_protocol"] = protocol.c_str();
  request.attributes["request_uri"] = uri.c_str();
  request.request_uri = uri.c_str();
  request.attributes["remote_addr"] = remote_addr.c_str();
  request.attributes["remote_host"] = remote_host.c_str();
  request.attributes["server_name"] = server_name.c_str();
  request.attributes["server_port"] = server_port;
  request.attributes["https"] = https;
  for (int i = 0; i < header_count && !r.failed; ++i) {
    std::string name;
    // A first byte of 0xA0 means a coded name. It cannot be the length of a spelled-out name,
    // which would then be at least 40960 bytes, far more than a packet holds.
    if (r.peek() == 0xA0) {
      const auto found = t.header_names.find(r.integer());
      if (found == t.header_names.end()) bad = true;
      else name = found->second;
    } else {
      name = lower(r.text());
    }
    const std::string value = r.text();
    if (name == "cookie" || name == "cookie2") request.cookies.parse_cookie_header(value.c_str());
    else if (!name.empty()) request.headers[name.c_str()] = value.c_str();
  }
  std::string secret;
  for (;;) {
    const int code = r.byte();
    if (r.failed || code == 0xFF) break;
    std::string name;
    // Code 10 carries its own name as text before the value; other codes get theirs from the
    // table.
    if (code == 10) {
      name = r.text();
    } else {
      const auto found = t.attribute_names.find(code);
      if (found == t.attribute_names.end()) bad = true;
      else name = found->second;
    }
    const std::string value = r.text();
    // Kept out of request.attributes, so on_request does not find it there.
    if (name == "secret") secret = value;
    else if (!name.empty()) request.attributes[lower(name).c_str()] = value.c_str();
  }
  if (r.failed || bad) {
    Log("Ajp13Socket", 0, "malformed forward request", LOG_LEVEL_WARNING);
    SetCloseAndDelete(true);
    return;
  }
  // Without the secret anyone who reaches the port could claim any client address or user.
  if (!required_secret().empty() && secret != required_secret()) {
    Log("Ajp13Socket", 0, "forward request without the configured secret", LOG_LEVEL_WARNING);
    SetCloseAndDelete(true);
    return;
  }
  const std::string query = request.attributes["query_string"].get_string().c_str();
  // The query arrives as an attribute, apart from the URI. It is appended to request.request_uri,
  // while the request_uri attribute stays without it.
  if (!query.empty()) request.request_uri += ("?" + query).c_str();
  // Digits only: a length read past a sign or stray bytes could frame the body apart from the
  // front server's reading.
  const string length_text = request.headers["content-length"].get_string();
  body_left = 0;
  if ((!length_text.is_empty() && !http::grammar::parse_length(length_text.view(), body_left)) ||
      body_left > (64 << 20)) {
    SetCloseAndDelete(true);
    return;
  }
  // Nothing is asked for here when a body is due: the web server sends the first body packet
  // unasked, and on_packet asks for the later ones.
  if (body_left == 0) request_complete();
  else request.discard_body();
}

void Ajp13Socket::request_complete() {
  // Needs the whole body, and comes first so that on_request finds the form already parsed.
  request.parse_form();
  on_request();
}

void Ajp13Socket::send_reply() {
  const Initializer& t = tables();
  response.headers["content-length"] = static_cast<::int64>(response.body.get_size());
  std::string packet(1, '\x04');
  const string code = response.attributes["http_status_code"].get_string();
  put_integer(packet, code.is_empty() ? 200 : http::grammar::status_code(code.view()));
  const string status = response.attributes["http_status"].get_string();
  put_text(packet, status.is_empty() ? "OK" : status.c_str());
  // Built apart from the packet because the count goes before the headers and is known only after
  // add has dropped the values it refuses.
  std::string headers;
  int count = 0;
  auto add = [&](const std::string& name, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos) return;
    const auto found = t.response_header_codes.find(name);
    if (found != t.response_header_codes.end()) put_integer(headers, found->second);
    else put_text(headers, name);
    put_text(headers, value);
    ++count;
  };
  for (auto* p = response.headers.get_first_assoc(); p != nullptr; p = response.headers.get_next(p)) {
    if (p->is_new()) continue;
    add(p->name().to_string().c_str(), p->get_string().c_str());
  }
  for (int i = 0; i < response.cookies.get_size(); ++i) add("set-cookie", response.cookies[i]->get_cookie_string().c_str());
  put_integer(packet, count);
  packet += headers;
  // send_packet puts four bytes in front, so the payload may be 8188 bytes at most. Headers are
  // not split over packets.
  if (packet.size() > packet_size - 4) {
    Log("Ajp13Socket", 0, "response headers do not fit one packet", LOG_LEVEL_ERROR);
    SetCloseAndDelete(true);
    return;
  }
  send_packet(packet);
  m_sending = true;
  m_body_sent = 0;
  SetTransferLimit(64 * 1024);
  send_body();
}

void Ajp13Socket::send_body() {
  const memsize size = response.body.get_size();
  const byte* data = response.body.get_data();
  // Stops once 256 KiB wait to go out; OnTransferLimit and OnAllSent come back here and
  // m_body_sent tells where to resume. A chunk's payload is at most 1 + 2 + 8100 + 1 = 8104 bytes,
  // within a packet.
  while (m_body_sent < size && GetOutputLength() < 256 * 1024) {
    const std::size_t n = size - m_body_sent < 8100 ? size - m_body_sent : 8100;
    std::string packet(1, '\x03');
    put_integer(packet, static_cast<int>(n));
    packet.append(reinterpret_cast<const char*>(data) + m_body_sent, n);
    // The chunk's data is followed by a NUL, as the web server's reader expects.
    packet += '\0';
    send_packet(packet);
    m_body_sent += n;
  }
  if (m_body_sent < size) return;
  std::string end(1, '\x05');
  end += '\x01';  // the connection may carry further requests
  send_packet(end);
  // Cleared before on_reply_complete, so that the next request is accepted from then on.
  m_sending = false;
  SetTransferLimit(0);
  on_reply_complete();
}

void Ajp13Socket::OnTransferLimit() {
  if (m_sending) send_body();
}

void Ajp13Socket::OnAllSent() {
  if (m_sending) send_body();
}

}  // namespace sockets
