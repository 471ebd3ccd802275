// The SIP message layer of a socket: first lines, header lines and bodies by length or chunked, in
// the grammar HTTP shares; one received message at a time into `request`, and the writers of a
// request or a response from the outgoing headers in `response`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/http/message_grammar.h"
#include "net/sip/message.h"
#include "net/sip/sip_zorth.h"
#include "net/sockets/base_socket.h"

namespace sockets {

class sip_base_client_socket : virtual public sip_zorth, virtual public socket {
public:
  // Bounds on what a peer may send; a message past one is refused (see on_bad_message).
  struct limits {
    std::size_t max_line_length = 8 * 1024;
    std::size_t max_header_count = 100;
    std::size_t max_header_bytes = 64 * 1024;
    std::uint32_t max_body_size = 1024 * 1024;
  };

  explicit sip_base_client_socket(base_socket_handler& handler);

  virtual void on_first_line() {}
  // "cookie" goes to the cookie lists of both messages; any other header to the request's headers
  // (a repeated one within a message is joined to the first by ", ").
  virtual void on_header(const id& key, const string& value);
  virtual void on_header_complete();
  virtual void on_body_data(const char*, std::size_t) {}
  virtual void on_body_complete() {}
  virtual string get_user_agent();
  // Back to the first line of a new message, both messages cleared.
  virtual void reset();
  // A message that breaks the syntax or a bound: status 400 or 413. The rest of the message is
  // ignored: a datagram is dropped, a connection closed. The default logs.
  virtual void on_bad_message(int status, const char* reason);

  void OnLine(const string& line) override;
  void OnRawData(const char* bytes, std::size_t count) override;

  // The request line from the request's attributes, the headers of `response`, then the request's
  // body, in one write.
  void write_request();
  // The status line from the response's attributes, its headers, then its body, in one write.
  void write_response();
  // "https:" switches TLS on and makes 443 the default port, anything else 80.
  void split_url(const string& url, string& protocol, string& host, std::uint16_t& port, string& path, string& file);

  bool received_request() const { return got_request; }
  bool received_response() const { return got_response; }
  property_set& request_headers() { return request.headers; }
  property_set& request_attributes() { return request.attributes; }
  property_set& response_headers() { return response.headers; }
  property_set& response_attributes() { return response.attributes; }
  property& request_header(const id& name) { return request.headers[name]; }
  property& request_attribute(const id& name) { return request.attributes[name]; }
  property& response_header(const id& name) { return response.headers[name]; }
  property& response_attribute(const id& name) { return response.attributes[name]; }

  sip::request request;
  sip::response response;
  bool version_1_1 = false;
  bool keep_connection = false;
  bool expect_first_line = true;
  bool in_header = true;
  bool got_request = false;
  bool got_response = false;
  std::uint32_t body_remaining = 0;
  bool chunked = false;
  http::grammar::chunk_decoder chunks;
  limits message_limits;

protected:
  // One datagram as one whole message: a body without "content-length" runs to its end, bytes
  // after a body are dropped, and a message the datagram does not complete is refused.
  void parse_datagram(const char* bytes, std::size_t count);

private:
  void take_first_line(std::string_view text);
  void take_header_line(std::string_view text);
  void end_of_headers();
  void chunked_data(const char* bytes, std::size_t count);
  // Counts body bytes against the bound and hands them on; false once the message was refused.
  bool deliver(const char* bytes, std::size_t count);
  // The message ended: the next one starts with the bytes left of this read.
  void next_message(const char* rest, std::size_t count);
  void refuse(int status, const char* reason);
  void start_message();
  void write_message(const string& first_line, const memory_file& body);

  bool bad = false;
  // The message's version keeps a connection unless it says otherwise (SIP, HTTP/1.1).
  bool persistent = false;
  bool length_seen = false;
  bool datagram = false;
  bool datagram_done = false;
  bool body_to_end = false;
  std::size_t header_count = 0;
  std::size_t header_bytes = 0;
  std::uint32_t body_received = 0;
  // The header last taken, for a folded continuation line, and the names seen in this message.
  string last_key;
  std::vector<std::string> keys_seen;
  // Bytes of a next message met while an earlier read is still being taken apart.
  std::string pending;
  bool feeding = false;
};

}  // namespace sockets
