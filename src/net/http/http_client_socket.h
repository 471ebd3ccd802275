// One HTTP request of a client and its response: the URL's parts and the default headers, the
// body into memory or into a file, decoded (gzip, deflate) as it arrives and held to a bound, the
// whole request held to a time limit, the raw status line and headers as received, and the
// progress of the body.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "containers/scalar_source.h"
#include "containers/smart_pointer.h"
#include "net/http/http_tunnel.h"
#include "quelm/process_utilities.h"
#include "streams/memory_file.h"

namespace http {
class content_decoder;
}

namespace sockets {

class http_client_socket : virtual public http_tunnel, virtual public scalar_source {
public:
  // Scalar 2 of the progress source counts the body bytes received.
  static constexpr int32 scalar_received = 2;
  // The most a body buffer can reserve (it counts in 32 bits); within that, a body is reserved
  // for the length the server announces, up to the body's bound.
  static constexpr std::int64_t reserve_limit = 0xFFFFF000LL;
  // The decoded body a response may bring when the caller names no bound: held in memory, and
  // written to a file on disk. A body past its bound fails the request.
  static constexpr std::uint64_t default_memory_body_limit = 128ull << 20;
  static constexpr std::uint64_t default_file_body_limit = 8ull << 30;
  // A coding the request did not offer (a file download offers none) is still decoded, but the
  // decoded body may grow only so much past its coded bytes: a megabyte, then a hundred times
  // what came. Text compresses some ten times; a coded body that expands a thousandfold (the
  // most deflate can) is a bomb, not a file.
  static constexpr std::uint64_t unasked_coding_floor = 1ull << 20;
  static constexpr std::uint64_t unasked_coding_ratio = 100;

  explicit http_client_socket(base_socket_handler& handler);
  http_client_socket(base_socket_handler& handler, const string& url);
  // While allocation counters are on, the live client sockets are counted in one file.
  ~http_client_socket() override;

  virtual void on_body_piece(const char*, std::size_t) {}
  virtual void on_body_complete() {}
  // Takes a new URL apart; the output file is let go.
  virtual void set_url(const string& url);

  void OnConnect() override;
  void OnFirst() override;
  void on_header(const id& key, const string& value) override;
  void on_header_complete() override;
  void on_data(const char* bytes, std::size_t count) override;
  void on_data_complete() override;
  string GetUserAgent() override;
  void OnRead() override;
  void OnSSLConnect() override;
  void OnTimeout() override;
  int recv(char* bytes, std::size_t size) override;
  void OnAllSent() override;
  void OnTransferLimit() override;

  void set_scalar(int32 id, int64 value, int64 extra) override;
  int64 get_scalar_minimum(int32 id) const override;
  int64 get_scalar(int32 id) const override;
  int64 get_scalar_maximum(int32 id) const override;

  // Close the connection once the response is complete.
  void set_close_on_complete(bool on = true) { close_on_complete = on; }
  // The body goes into the file instead of memory (a gzip body after it was decoded).
  void set_output_file(::file::file* f) { output_file = f; }
  ::file::file* get_output_file() const { return output_file.get(); }
  // Re-armed at every read: a connection silent for this long times out (0: never).
  void set_idle_timeout(int seconds) { idle_timeout = seconds; }
  // The whole request, from now to its last body byte, ends within this many milliseconds
  // (0: no limit): a peer that trickles its answer times out as a silent one does.
  void set_time_limit(std::int64_t milliseconds);
  bool time_limit_passed() const;
  // The silence to allow now in seconds: the idle time, never past the time limit (at least 1).
  std::int64_t silence_wait() const;
  // Ends the request as timed out (connection state 2) unless it is complete.
  void time_out();
  // The bound of the decoded body in bytes; 0: the default for where the body goes.
  void set_body_limit(std::uint64_t bytes) { body_limit = bytes; }
  std::uint64_t effective_body_limit() const;
  // The status code of the response as a number; 0 before a status line.
  int status_code();
  // The response's "content-encoding" is one that is decoded (gzip or deflate).
  bool coded_body();
  // Whether the server keeps the connection after this response: HTTP/1.1 unless it says
  // "close", HTTP/1.0 only when it says "keep-alive"; never after a body ended by the close.
  bool response_keeps_connection();

  // The URL as given (the engine's copy has its session id masked).
  const string& full_url() const { return m_full_url; }
  const string& get_protocol() const { return protocol; }
  const string& get_last_segment() const { return last_segment; }
  const string& get_content_type() const { return content_type; }
  const string& get_raw_response() const { return raw_response; }
  std::int64_t get_content_length() const { return content_length; }
  int32 get_counter() const { return counter; }
  bool is_complete() const { return complete; }
  // The body bytes (null or 0 without a body).
  const byte* body_bytes() const { return body.get_data(); }
  memsize body_size() const { return body.get_size(); }
  // Whether a status line arrived, and whether the connection came up at all.
  bool answered() const { return is_response; }
  bool was_connected() const { return connected_once; }
  // The body did not decode, passed its bound or could not be written to the file.
  bool body_failed() const { return body_error; }
  bool body_over_limit() const { return m_over_limit; }

  memory_file body;
  smart_pointer<::file::file> output_file;
  std::int64_t expected_total = -1;
  quelm::int_progress progress;
  // 1 GET, 2 POST, 3 PUT; anything else is sent as GET.
  int method = 1;
  std::int64_t content_length = -1;
  string raw_response;
  int32 counter = 0;
  bool complete = false;
  bool close_on_complete = false;
  string protocol;
  string last_segment;
  string content_type;
  // Told of every change of the received count, besides the progress.
  scalar_listener* extra_listener = nullptr;

protected:
  // A request body goes out piece by piece as the connection takes it: texts, and files read in
  // blocks, so a large file never sits in the output queue whole.
  struct body_piece {
    std::string text;
    smart_pointer<::file::file> file;
    std::int64_t left = 0;
  };
  static constexpr std::size_t body_block = 32768;
  static constexpr std::size_t body_queue_limit = 1024 * 1024;
  void queue_body_text(const std::string& text);
  void queue_body_file(::file::file* f, std::int64_t size);
  void pump_body();
  void clear_body_queue() { m_body_pieces.clear(); }
  std::deque<body_piece> m_body_pieces;

  // Splits the URL into the socket's parts (both the constructor's and set_url's work).
  void take_url(const string& url);
  // The GET preparation: default headers, then the request.
  void send_get();
  // The request line's target: the path, or the absolute URL through a plain proxy.
  void set_request_target();
  void finish_body();
  void grow_body(memsize more);
  // Decoded body bytes to the file or the body memory, within the bound; false when refused.
  bool store_decoded(const char* bytes, std::size_t count);
  void fail_body(const char* why, bool over_limit);

  std::int64_t received = 0;
  int idle_timeout = 0;
  std::uint64_t body_limit = 0;
  std::uint64_t m_decoded = 0;
  // The coded bytes handed to the decoder, the piece being decoded included.
  std::uint64_t m_coded = 0;
  // The response's coding is one the request did not offer.
  bool m_unasked_coding = false;
  bool m_over_limit = false;
  // Engine-clock milliseconds by which the request must be done; 0: none.
  std::int64_t m_deadline_ms = 0;
  std::unique_ptr<http::content_decoder> m_decoder;
  bool connected_once = false;
  bool body_error = false;
  bool close_delimited = false;
  bool connection_ended = false;
  string m_full_url;
};

// The GET request.
class http_get_socket : virtual public http_client_socket {
public:
  explicit http_get_socket(base_socket_handler& handler);
  http_get_socket(base_socket_handler& handler, const string& url);

  void OnStartRequest() override;
};

// "Get", "POST", "put": 1, 2 or 3; anything else 1.
int method_number(const char* name);
// "GET", "POST" or "PUT" of a method number; "GET" for any other.
const char* method_name(int method);

}  // namespace sockets
