// The WebSocket client: opening handshake, frame reader and writers, ordered delivery, keep-alive.
#include "net/http/websocket_client.h"

#include <cstring>

#include "multithreading/forking_thread.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_log.h"
#include "net/tls/tls_state.h"
#include "object_model/module.h"
#include "os/windows/crypto.h"
#include "platform/crypt/crypt.h"
#include "quelm/application.h"
#include "streams/plain_text_stream_log_line.h"
#include "text/unicode/base64.h"
#include "text/unicode/utf8.h"
#include "values/var.h"

namespace sockets {

namespace {

// The fixed string of RFC 6455 that both ends append to the key before hashing; with any other
// value no server's accept value would match.
constexpr const char* accept_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Values from 8 up are control frames. read_frames relies on this order when it tests opcode >=
// op_close.
enum opcode : int { op_continuation = 0, op_text = 1, op_binary = 2, op_close = 8, op_ping = 9, op_pong = 10 };

// Times are compared by unsigned subtraction, which stays right when the 32-bit value wraps: 704 -
// 4294967000 gives 1000.
std::uint32_t now_ms() { return clock().milliseconds(); }

// Whether a comma-separated header value holds the token (compared without case).
bool has_token(const string& value, const char* token) {
  std::string list(value.c_str());
  const std::size_t length = std::strlen(token);
  std::size_t at = 0;
  // The bound includes list.size() so that an empty last item is still looked at; the step to end
  // + 1 then ends the loop. In "keep-alive, Upgrade" the second item starts at the space, which is
  // trimmed before the comparison.
  while (at <= list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::size_t a = at;
    std::size_t b = end;
    while (a < b && (list[a] == ' ' || list[a] == '\t')) ++a;
    while (b > a && (list[b - 1] == ' ' || list[b - 1] == '\t')) --b;
    if (b - a == length && strncasecmp(list.data() + a, token, length) == 0) return true;
    at = end + 1;
  }
  return false;
}

string header_of(http::transaction& message, const char* name) {
  const property* p = message.headers.find(name);
  // A missing header reads as empty text, so the handshake checks treat it like a wrong value.
  return p != nullptr ? p->get_string() : string();
}

}  // namespace

// Each byte carries seven bits, so the limits are 2^7, 2^14, 2^21 and 2^28. Zero still takes one
// byte.
int varint_size(std::uint32_t value) {
  if (value < 0x80u) return 1;
  if (value < 0x4000u) return 2;
  if (value < 0x200000u) return 3;
  if (value < 0x10000000u) return 4;
  return 5;
}

int prepend_varint(::memory& m, std::uint32_t value) {
  const int n = varint_size(value);
  const uint32 old_size = m.get_size();
  m.allocate(old_size + static_cast<uint32>(n));
  // Old and new place overlap, which memmove allows and memcpy does not.
  std::memmove(m.get_data() + n, m.get_data(), old_size);
  for (int i = 0; i < n; ++i) {
    byte b = static_cast<byte>(value & 0x7Fu);
    value >>= 7;
    // The high bit tells that more bytes follow. 300 becomes 0xAC 0x02: the low seven bits are 44,
    // plus the flag, and the remaining value is 2.
    if (i + 1 < n) b |= 0x80u;
    m.get_data()[i] = b;
  }
  return n;
}

// The bases named before http_client_socket are virtual ones, which C++ has the most derived class
// construct; a class derived from this one must name them again.
websocket_client::websocket_client(base_socket_handler& handler, const string& url, const string& wanted)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler, url),
      subprotocol(wanted) {
  method = 1;
  // The handshake timeout in client_ping_pong_ok counts from here, so a connection that never gets
  // an answer is closed as well.
  ping_time = now_ms();
  last_activity = ping_time.load();
}

websocket_client::websocket_client(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler) {
  method = 1;
  ping_time = now_ms();
  last_activity = ping_time.load();
}

websocket_client::~websocket_client() = default;

bool websocket_client::draw_random(void* into, std::size_t size) {
  HCRYPTPROV provider = 0;
  const bool ok = CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) != FALSE &&
                  CryptGenRandom(provider, static_cast<DWORD>(size), static_cast<BYTE*>(into)) != FALSE;
  // The provider stays 0 when acquiring failed; when only the drawing failed it must still be
  // released.
  if (provider != 0) CryptReleaseContext(provider, 0);
  return ok;
}

string websocket_client::accept_for_key(const string& sent) {
  string trimmed = sent;
  trimmed.trim();
  ::crypto::crypto digests;
  // SHA-1 gives 40 hex digits, turned back into 20 bytes and then into 28 base64 characters. The
  // base64 is taken over the raw digest, not over its hex text.
  const string hex = digests.sha1_hex(trimmed + accept_guid);
  ::memory digest;
  if (hex.get_length() != 40 || !digest.from_hex(hex.c_str())) return string();
  return str::base64().encode(digest.get_data(), digest.get_size());
}

// Sends the upgrade request. The key stays in the member because on_header_complete computes the
// expected accept value from it, and subprotocol holds the wish until the answer replaces it.
void websocket_client::OnStartRequest() {
  request.attributes["http_method"] = "GET";
  request.attributes["http_version"] = "HTTP/1.1";
  set_request_target();
  request.headers["host"] = get_target_host();
  request.headers["user-agent"] = GetUserAgent();
  request.headers["upgrade"] = "websocket";
  request.headers["connection"] = "Upgrade";
  // The nonce is 16 random bytes: servers check that its base64 decodes to exactly that many.
  unsigned char nonce[16];
  if (!draw_random(nonce, sizeof nonce)) {
    Log("OnStartRequest", 0, "no random bytes for the handshake key", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return;
  }
  // 16 bytes give 24 base64 characters, the last two being padding.
  key = str::base64().encode(nonce, sizeof nonce);
  request.headers["sec-websocket-key"] = key;
  if (subprotocol.has_char()) request.headers["sec-websocket-protocol"] = subprotocol;
  request.headers["sec-websocket-version"] = "13";
  // An origin names a web scheme, so wss maps to https and everything that is not secure to http.
  const string scheme = protocol == "wss" || protocol == "https" ? string("https") : string("http");
  request.headers["origin"] = scheme + "://" + get_target_host();
  handshake_sent = true;
  send_request();
}

void websocket_client::on_header_complete() {
  // The status line and headers of the upgrade answer; the body handling of the client socket
  // is not wanted here.
  http_socket::on_header_complete();
  header_complete = true;
  // This and the later early returns leave handshake_ok false and the connection open;
  // client_ping_pong_ok closes it once ping_timeout_ms has passed since ping_time.
  if (status_code() != 101) {
    Log("on_header_complete", status_code(), "the server did not switch to WebSocket", LOG_LEVEL_WARNING);
    return;
  }
  // The reason phrase is free text; what matters are the status and the upgrade tokens.
  if (header_of(response, "upgrade").compare_ci("websocket") != 0 || !has_token(header_of(response, "connection"), "upgrade")) {
    Log("on_header_complete", 0, "upgrade headers missing from the answer", LOG_LEVEL_WARNING);
    return;
  }
  ping_time = now_ms();
  if (header_of(response, "sec-websocket-accept") != accept_for_key(key)) {
    Log("on_header_complete", 0, "the server's accept value does not match the key", LOG_LEVEL_WARNING);
    return;
  }
  // Set only after every check has passed: from now on OnRawData reads frames and
  // client_ping_pong_ok changes from the handshake timeout to pings.
  handshake_ok = true;
  // The server's choice replaces the wish; it is empty when the server chose none.
  subprotocol = header_of(response, "sec-websocket-protocol");
  last_activity = now_ms();
  // From here on the connection carries frames: the rest of this read and every later one.
  in_header = false;
  SetLineProtocol(false);
}

void websocket_client::on_data_complete() {
  // An answer without the upgrade stays as it is until the keep-alive ends it; an upgraded
  // connection has no HTTP body to complete.
}

void websocket_client::OnRawData(const char* bytes, std::size_t count) {
  if (!handshake_ok) {
    http_client_socket::OnRawData(bytes, count);
    return;
  }
  if (closing) return;
  // 14 is the longest frame header: 2 bytes, 8 of extended length and 4 of mask key. A frame of
  // exactly message_limit bytes therefore still fits in the buffer.
  if (m_received.size() + count > static_cast<std::size_t>(message_limit) + 14) {
    fail(1009, "frame larger than the message limit");
    return;
  }
  m_received.append(bytes, count);
  read_frames();
}

// Takes every complete frame off the front of m_received and leaves an incomplete one for the next
// read, which parses its header again. After a failure it must return at once, because fail has
// emptied the buffer that b, payload and at refer to.
void websocket_client::read_frames() {
  std::size_t at = 0;
  while (!closing && m_received.size() - at >= 2) {
    const auto* b = reinterpret_cast<const unsigned char*>(m_received.data() + at);
    const std::size_t available = m_received.size() - at;
    fin = (b[0] & 0x80u) != 0;
    opcode = b[0] & 0x0F;
    masked = (b[1] & 0x80u) != 0;
    length7 = b[1] & 0x7Fu;
    // 126 announces a 2-byte length and 127 an 8-byte one. The bytes 0x82 0x7E 0x01 0x00 open a
    // final binary frame with key_offset 4 and length 256, 260 bytes in all.
    key_offset = length7 == 126 ? 4 : length7 == 127 ? 10 : 2;
    header_length = key_offset + (masked ? 4 : 0);
    // Has to come before the length is read, since b[2] to b[9] may not have arrived yet.
    if (available < header_length) break;
    std::uint64_t length = length7;
    if (length7 == 126) {
      length = (std::uint64_t{b[2]} << 8) | b[3];
    } else if (length7 == 127) {
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | b[i];
    }
    // A server never masks (RFC 6455 5.1), and a length past what we hold for a message would
    // only make us buffer without end.
    if (masked) {
      fail(1002, "masked frame from the server");
      return;
    }
    // These bits have a meaning only under a negotiated extension, and the handshake asks for
    // none.
    if ((b[0] & 0x70u) != 0) {
      fail(1002, "reserved bits set");
      return;
    }
    // Tested on the 64-bit value, before the narrowing below: a length of 2^32 + 5 would otherwise
    // pass as 5.
    if (length > message_limit) {
      fail(1009, "frame larger than the message limit");
      return;
    }
    // Control frames may arrive between the fragments of a message, so they must be whole and
    // short. They never touch m_message.
    if (opcode >= op_close && (length > 125 || !fin)) {
      fail(1002, "control frame fragmented or too long");
      return;
    }
    payload_length = static_cast<std::uint32_t>(length);
    if (available < header_length + payload_length) break;
    const char* payload = m_received.data() + at + header_length;
    const std::size_t size = payload_length;
    switch (opcode) {
      case op_continuation:
      case op_text:
      case op_binary:
        if (!take_data_frame(payload, size)) return;
        break;
      case op_ping:
        ping_time = now_ms();
        ping_state = 1;
        answer_ping(payload, size);
        break;
      case op_pong:
        // The pong ends the wait that client_ping_pong_ok times, and the count of silence starts
        // again.
        last_activity = now_ms();
        ping_state = 2;
        break;
      case op_close:
        // The closing handshake: the status goes back, then the connection ends.
        send_frame(op_close, payload, size >= 2 ? 2 : 0);
        closing = true;
        // An owed pong is dropped, since no frame may follow the close frame.
        m_pong_owed = false;
        SetCloseAndDelete(true);
        break;
      default:
        debug_output("ERROR: Got unexpected WebSocket message.\n");
        fail(1002, "unexpected opcode");
        return;
    }
    at += header_length + size;
  }
  // Done once after the loop, so a read holding many small frames moves the remaining bytes only
  // once.
  m_received.erase(0, at);
  payload_length = 0;
}

// Joins fragments into one message: a text frame "Hel" without FIN, then a continuation "lo" with
// FIN, is delivered as "Hello". An unfragmented message takes the same path in a single call.
bool websocket_client::take_data_frame(const char* payload, std::size_t size) {
  // A continuation belongs to a message begun, and a new message waits for the end of the last
  // (RFC 6455 5.4).
  if (opcode == op_continuation && m_message_opcode == 0) {
    fail(1002, "continuation frame without a message begun");
    return false;
  }
  if (opcode != op_continuation && m_message_opcode != 0) {
    fail(1002, "new message inside a fragmented one");
    return false;
  }
  // read_frames limits each frame; this limits their sum, which many small fragments could
  // otherwise raise without bound.
  if (m_message.size() + size > message_limit) {
    fail(1009, "message larger than the limit");
    return false;
  }
  if (opcode != op_continuation) m_message_opcode = opcode;
  m_message.append(payload, size);
  if (!fin) return true;
  // A fragment may end inside a character: the text is checked whole.
  const bool text = m_message_opcode == op_text;
  m_message_opcode = 0;
  const std::string whole = std::move(m_message);
  // A moved-from string has no guaranteed content, so it is cleared before the next message
  // appends to it.
  m_message.clear();
  if (text && !str::is_valid_utf8(whole.data(), static_cast<strsize>(whole.size()))) {
    fail(1007, "text message that is not UTF-8");
    return false;
  }
  on_message_data(whole.data(), whole.size());
  return true;
}

void websocket_client::answer_ping(const char* payload, std::size_t size) {
  // Makes the test and the send one step against writers on the delivery thread. The lock must be
  // recursive, because write takes it again on the same thread.
  std::lock_guard guard(write_lock);
  if (!m_pong_owed && GetOutputLength() == 0) {
    send_frame(op_pong, payload, size);
    return;
  }
  m_pong_owed = true;
  // Overwrites what an earlier ping left: after pings "a" and "b" against a full output, a single
  // pong with "b" goes out.
  m_pong_payload.assign(payload, size);
}

void websocket_client::OnAllSent() {
  http_client_socket::OnAllSent();
  std::lock_guard guard(write_lock);
  if (!m_pong_owed || closing) return;
  // Cleared before the send, so that a nested OnAllSent, which the recursive lock would let in,
  // finds nothing owed.
  m_pong_owed = false;
  const std::string payload = std::move(m_pong_payload);
  m_pong_payload.clear();
  send_frame(op_pong, payload.data(), payload.size());
}

void websocket_client::fail(std::uint16_t status, const char* why) {
  Log("OnRawData", status, why, LOG_LEVEL_ERROR);
  // The status travels high byte first: 1002 goes out as 3 and 234. The text in why is only
  // logged.
  const unsigned char payload[2] = {static_cast<unsigned char>(status >> 8), static_cast<unsigned char>(status & 0xFF)};
  send_frame(op_close, payload, sizeof payload);
  // Set after the close frame is sent; it makes OnRawData drop further input. The caller must not
  // use a payload pointer any more, as the next line empties the buffer behind it.
  closing = true;
  m_received.clear();
  m_message.clear();
  m_message_opcode = 0;
  m_pong_owed = false;
  SetCloseAndDelete(true);
}

// For 300 masked bytes the length is 300 + 2 + 2 + 4 = 308: p[1] is 254 (mask bit and 126), p[2]
// and p[3] are 1 and 44, the key sits at 4 and the payload begins at 8.
std::size_t websocket_client::build_frame(::memory& out, int code, const void* payload, std::size_t size,
                                          const unsigned char* mask_key) {
  std::size_t length = size + 2;
  if (size > 125) length += 2;
  // Comes on top of the 2 just added, giving the 8 bytes of the long length form.
  if (size > 65535) length += 6;
  if (mask_key != nullptr) length += 4;
  out.allocate(static_cast<uint32>(length));
  byte* p = out.get_data();
  p[0] = static_cast<byte>(0x80u | (code & 0x0F));
  const byte mask_bit = mask_key != nullptr ? 0x80u : 0;
  std::size_t at = 2;
  if (size <= 125) {
    p[1] = static_cast<byte>(mask_bit | size);
  } else if (size <= 65535) {
    p[1] = static_cast<byte>(mask_bit | 126);
    p[2] = static_cast<byte>(size >> 8);
    p[3] = static_cast<byte>(size);
    at = 4;
  } else {
    p[1] = static_cast<byte>(mask_bit | 127);
    const std::uint64_t wide = size;
    // Network order: the shift runs from 56 down to 0, so the highest byte comes first.
    for (int i = 0; i < 8; ++i) p[2 + i] = static_cast<byte>(wide >> (56 - 8 * i));
    at = 10;
  }
  const auto* from = static_cast<const byte*>(payload);
  if (mask_key != nullptr) {
    std::memcpy(p + at, mask_key, 4);
    at += 4;
    // Masks into the frame and leaves the caller's bytes as they were. With size 0 the loop does
    // not run, so the keep-alive ping can pass a null payload.
    for (std::size_t i = 0; i < size; ++i) p[at + i] = static_cast<byte>(from[i] ^ mask_key[i % 4]);
  } else if (size > 0) {
    std::memcpy(p + at, from, size);
  }
  return length;
}

std::size_t websocket_client::build_frame(::memory& out, int code, const ::memory& payload, bool masked) {
  unsigned char mask_key[4] = {};
  // 0 tells that no mask key could be drawn. It cannot be mistaken for a frame, as even an empty
  // one has 2 bytes.
  if (masked && !draw_random(mask_key, sizeof mask_key)) return 0;
  return build_frame(out, code, payload.get_data(), payload.get_size(), masked ? mask_key : nullptr);
}

std::size_t websocket_client::build_json_frame(::memory& out, const string& text) {
  const ::memory payload(text.c_str(), static_cast<uint32>(text.get_length()));
  return build_frame(out, op_binary, payload, true);
}

// Used for pings, pongs and closes. Without random bytes it closes the socket instead of sending
// an unmasked frame; each call draws a fresh key.
void websocket_client::send_frame(int code, const void* payload, std::size_t size) {
  // Every frame of a client is masked, control frames too.
  unsigned char mask_key[4];
  if (!draw_random(mask_key, sizeof mask_key)) {
    Log("send", 0, "no random bytes for a frame mask", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return;
  }
  ::memory frame;
  const std::size_t n = build_frame(frame, code, payload, size, mask_key);
  // The frame goes out in one write call, so that frames of two threads cannot mix.
  write(frame.get_data(), static_cast<memsize>(n));
}

void websocket_client::send_json(const var& value) {
  string text;
  value.write_json(text);
  ::memory frame;
  const std::size_t n = build_json_frame(frame, text);
  if (n > 0) write(frame.get_data(), static_cast<memsize>(n));
}

void websocket_client::send_memory(const ::memory& bytes) {
  ::memory frame;
  const std::size_t n = build_frame(frame, op_binary, bytes, true);
  if (n > 0) write(frame.get_data(), static_cast<memsize>(n));
}

void websocket_client::on_message(const std::string&) {}

void websocket_client::on_message_data(const char* bytes, std::size_t count) {
  last_activity = now_ms();
  bool start = false;
  {
    std::lock_guard guard(m_delivery_lock);
    m_delivery.emplace_back(bytes, count);
    // Only the message that finds no delivery running starts a thread; later ones just join the
    // queue, which keeps the order.
    if (!m_delivering) m_delivering = start = true;
  }
  if (!start) return;
  // The delivery thread holds the socket, so a handler that drops a closed socket never leaves
  // it running on a deleted one.
  smart_pointer<websocket_client> self(this);
  auto started = fork(get_app(), [self]() mutable { self->deliver_queued(); });
  if (started.is_null()) {
    std::lock_guard guard(m_delivery_lock);
    // The message stays queued; the next one to arrive tries to start a thread again and both are
    // then delivered.
    m_delivering = false;
    Log("on_message_data", 0, "no thread for message delivery", LOG_LEVEL_ERROR);
  }
}

void websocket_client::deliver_queued() {
  for (;;) {
    std::string message;
    {
      std::lock_guard guard(m_delivery_lock);
      // Finding the queue empty and giving up the role happen under one lock, so a message queued
      // at that moment either is seen here or starts a new thread.
      if (m_delivery.empty()) {
        m_delivering = false;
        return;
      }
      message = std::move(m_delivery.front());
      m_delivery.pop_front();
    }
    try {
      // Called without m_delivery_lock: the socket can go on queueing, and a handler that sends
      // may wait for write_lock without blocking a reader that needs the queue.
      on_message(message);
    } catch (...) {
      Log("on_message", 0, "a message handler failed", LOG_LEVEL_ERROR);
    }
  }
}

// Uses ping_time for the handshake or an open ping, and last_activity for silence. It answers true
// even after closing the socket, so the result does not tell whether the connection lives.
bool websocket_client::client_ping_pong_ok() {
  const std::uint32_t now = now_ms();
  if (handshake_ok) {
    if (ping_state == 1 && now - ping_time.load() > ping_timeout_ms) {
      plain_text_stream_log_line line(2, "sockets::websocket_client::client_ping_pong_ok", __FILE__, __LINE__, get_app());
      line << "sockets::websocket_client::client_ping_pong_ok" << "; " << "PING TIMEOUT!!";
      // No close frame is sent here; the flag makes OnRawData ignore late input and keeps
      // OnAllSent from sending an owed pong.
      closing = true;
      SetCloseAndDelete(true);
    } else if (ping_state != 1 && now - last_activity.load() > ping_after_ms) {
      // Time and state are set before the send: the pong may be handled on another thread at once,
      // and a later store of 1 would overwrite its 2.
      ping_time = now;
      ping_state = 1;
      send_frame(op_ping, nullptr, 0);
    }
    return true;
  }
  if (now - ping_time.load() <= ping_timeout_ms) {
    last_activity = now;
  } else {
    plain_text_stream_log_line line(2, "sockets::websocket_client::client_ping_pong_ok", __FILE__, __LINE__, get_app());
    line << "sockets::websocket_client::client_ping_pong_ok" << "; " << "PING TIMEOUT!!";
    SetCloseAndDelete(true);
  }
  return true;
}

void websocket_client::InitSSLClient() {
  tcp_socket::InitSSLClient();
  // When the flag is false, certificate_host stays as the base call left it.
  if (!tls_host_from_target) return;
  tls_state& t = tls();
  t.certificate_host = get_target_host().c_str();
}

void websocket_client::write(const void* bytes, memsize count) {
  std::lock_guard guard(write_lock);
  tcp_socket::write(bytes, count);
}

void websocket_client::OnRead() {
  // Held for the whole read, so code reached from it that writes locks a second time on this
  // thread.
  std::lock_guard guard(write_lock);
  http_client_socket::OnRead();
}

void websocket_client::OnWrite() {
  std::lock_guard guard(write_lock);
  tcp_socket::OnWrite();
}

}  // namespace sockets
