// The WebSocket client (RFC 6455, version 13): an HTTP client connection upgraded by the opening
// handshake, then masked frames out and whole messages in, delivered in order on a thread of
// their own, with a ping/pong keep-alive its owner drives.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "net/http/http_client_socket.h"
#include "object_model/memory/memory.h"

class var;

namespace sockets {

class websocket_client : virtual public http_client_socket {
public:
  // A peer must not make us hold more than this of one message (or of one frame).
  static constexpr std::uint32_t default_message_limit = 16 * 1024 * 1024;
  // Keep-alive: a ping after this much silence, the close when no answer came this long after it.
  static constexpr std::uint32_t ping_after_ms = 30000;
  static constexpr std::uint32_t ping_timeout_ms = 60000;

  websocket_client(base_socket_handler& handler, const string& url, const string& subprotocol = string());
  explicit websocket_client(base_socket_handler& handler);
  ~websocket_client() override;

  // One binary frame with the value's JSON text, and one with the bytes.
  virtual void send_json(const var& value);
  virtual void send_memory(const ::memory& bytes);
  // A whole message arrived (text and binary alike); called on the delivery thread.
  virtual void on_message(const std::string& message);
  // Queues a message for on_message; the messages of one socket are handled one after the
  // other, in the order they came.
  virtual void on_message_data(const char* bytes, std::size_t count);
  // The keep-alive step, to be called now and then by the owner: pings a silent peer, closes a
  // connection whose ping went unanswered or whose handshake never succeeded.
  virtual bool client_ping_pong_ok();

  void OnStartRequest() override;
  void on_header_complete() override;
  void on_data_complete() override;
  void OnRawData(const char* bytes, std::size_t count) override;
  void InitSSLClient() override;
  // Messages are handled on another thread and may send from there: every write, and the
  // handler's own reads and writes of the connection (TLS keeps one state for both), hold
  // write_lock.
  void write(const void* bytes, memsize count) override;
  void OnRead() override;
  void OnWrite() override;
  // Earlier output has gone: the pong owed to the latest ping follows it.
  void OnAllSent() override;

  // A frame as this end writes it: FIN set, the length in its shortest form, the payload masked
  // with the key when one is given. Answers the frame's length.
  static std::size_t build_frame(::memory& out, int opcode, const void* payload, std::size_t size,
                                 const unsigned char* mask_key);
  std::size_t build_frame(::memory& out, int opcode, const ::memory& payload, bool masked);
  std::size_t build_json_frame(::memory& out, const string& text);
  // The Sec-WebSocket-Accept a server owes for the key.
  static string accept_for_key(const string& key);

  bool is_open() const { return handshake_ok; }
  const string& get_subprotocol() const { return subprotocol; }
  const string& get_key() const { return key; }
  void set_message_limit(std::uint32_t bytes) { message_limit = bytes; }

  bool tls_host_from_target = true;
  string key;
  bool handshake_sent = false;
  bool handshake_ok = false;
  string subprotocol;

protected:
  // Ends the connection with a close frame carrying the status (1002 protocol error, 1007 text
  // that is not UTF-8, 1009 too big), as RFC 6455 asks of an endpoint that fails the connection.
  void fail(std::uint16_t status, const char* why);
  // Answers a ping at once when nothing waits to be sent; else only the latest ping's pong is
  // kept until the output drains (RFC 6455 5.5.3), so a peer that pings and never reads makes
  // us hold one pong, not one per ping.
  void answer_ping(const char* payload, std::size_t size);
  // Adds a data frame to the message under way; false when the connection failed on it.
  bool take_data_frame(const char* payload, std::size_t size);
  void send_frame(int opcode, const void* payload, std::size_t size);
  bool draw_random(void* into, std::size_t size);
  void read_frames();
  void deliver_queued();

  std::string m_received;
  std::string m_message;
  // The opcode of the message under way (text or binary), 0 when none is open.
  int m_message_opcode = 0;
  // A pong waiting for the output to drain, and its payload.
  bool m_pong_owed = false;
  std::string m_pong_payload;
  // The frame at the head of the receive buffer, as far as it has been read.
  bool fin = false;
  int opcode = 0;
  bool masked = false;
  unsigned length7 = 0;
  std::uint32_t header_length = 0;
  std::uint32_t key_offset = 0;
  std::uint32_t payload_length = 0;
  std::uint32_t message_limit = default_message_limit;
  // Milliseconds of the engine's clock; the keep-alive and the handler's thread both touch them.
  std::atomic<std::uint32_t> ping_time{0};
  std::atomic<std::uint32_t> last_activity{0};
  std::atomic<int> ping_state{0};
  bool closing = false;
  std::recursive_mutex write_lock;

  // Whole messages waiting for on_message; one delivery thread at a time drains them.
  std::mutex m_delivery_lock;
  std::deque<std::string> m_delivery;
  bool m_delivering = false;
};

// Little-endian base-128 numbers: the byte count of a value (1 to 5), and the value written at
// the start of a memory, its content moved up; answers the bytes written.
int varint_size(std::uint32_t value);
int prepend_varint(::memory& m, std::uint32_t value);

}  // namespace sockets
