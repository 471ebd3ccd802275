// The HTTP/1.0 and 1.1 message layer over a TCP connection: request or status line, header lines,
// a body by length, chunked or up to the close; and the writers of requests and responses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/http/message.h"
#include "net/http/message_grammar.h"
#include "net/sockets/tcp_socket.h"

namespace http {
class listener;
}

namespace sockets {

class http_socket : virtual public tcp_socket {
public:
  explicit http_socket(base_socket_handler& handler);

  // Bounds on what a peer may send; a message past one is refused (see on_bad_message).
  struct limits {
    std::size_t max_header_count = 100;
    std::size_t max_header_bytes = 64 * 1024;
    // 0: no bound (a client reading a download); servers set one.
    std::uint64_t max_body_size = 0;
  };

  virtual void on_chunk_complete() {}
  virtual void OnFirst() {}
  virtual void on_header(const id& key, const string& value);
  virtual void on_header_complete();
  virtual void on_data(const char*, std::size_t) {}
  virtual void on_data_complete() {}
  virtual string GetUserAgent();
  virtual void reset();
  virtual bool accept_response_header(const string&, const string&) { return true; }
  virtual void CopyConnectionInfo(http_socket& other);
  // A message that breaks the syntax or a limit: status 400 or 413. The default logs and closes;
  // servers answer first.
  virtual void on_bad_message(int status, const char* reason);
  // The port written after the host of the request's Host line; 0 writes none. By default the
  // connection's port unless it is the scheme's own, or connect_port when that is set.
  virtual int host_line_port();

  void OnLine(const string& line) override;
  // A request line past the bound is answered 414, a header line 431, before the close.
  void OnLineTooLong() override;
  void OnRawData(const char* bytes, std::size_t count) override;

  void send_request();
  void send_response();
  // The status line and header lines of send_response, up to the empty line, without sending.
  string response_head();
  // The same appended to text.
  void append_response_head(std::string& text);
  void SendResponseBody();
  void split_url(const string& url, string& protocol, string& host, std::uint16_t& port, string& request_path,
                 string& last_segment);
  void set_cookie(const char* name, const var& value, int expiry, const char* path, const char* domain,
                  bool secure);

  // The line with the value of every "sessid=" replaced by "***", for logs.
  static std::string masked_for_log(std::string_view line);

  string connect_host;
  http::request request;
  http::response response;
  bool version_1_1 = false;
  bool keep_alive = false;
  bool first_line = true;
  bool in_header = true;
  bool is_request = false;
  bool is_response = false;
  bool chunked = false;
  bool only_headers = false;
  bool no_close = false;
  // Beside the flags, where the layout has room for it.
  int connect_port = -1;
  // Body bytes still expected; -1 for a body that ends with the connection.
  std::int64_t body_remaining = 0;
  http::grammar::chunk_decoder chunks;
  http::listener* listener = nullptr;
  limits message_limits;

protected:
  // A header line of a message in progress; false when it was refused.
  bool take_header_line(const string& line);
  void end_of_headers();
  // The message is whole: on_data_complete, and the end of input for a request whose connection
  // is not kept.
  void message_complete();
  // A head line that breaks the line rules: a bare CR anywhere, a bare LF in a request, a NUL.
  bool head_line_refused(std::string_view text, bool request);
  void rearm_and_continue(const char* rest, std::size_t count);
  bool deliver(const char* bytes, std::size_t count);
  // Writes a header line unless the name or value would split the message.
  static bool append_header_line(string& text, const char* name, const char* value);

  std::size_t header_count = 0;
  std::size_t header_bytes = 0;
  std::uint64_t body_received = 0;
  bool length_seen = false;
  bool bad = false;
  // Set once the last request of a connection that is not kept is complete; nothing is read after.
  bool input_done = false;
  // The Transfer-Encoding lines of the message in progress, joined.
  std::size_t transfer_headers = 0;
  std::string transfer_codings;
  // The request's Host lines, its version before 1.1, and a target in the absolute form.
  std::size_t host_lines = 0;
  bool legacy_version = false;
  bool absolute_target = false;
};

}  // namespace sockets
