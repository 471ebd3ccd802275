// The server side of HTTP: requests collected and handed to a hook, replies with cookies, length
// and gzip; static files with byte ranges, streamed from disk at the pace of the connection.
// A server socket of one's own derives from http_server_socket and is made through served<T>
// (net/http/http_server_socket.h), which builds the eight shared virtual bases for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/http/http_socket.h"
#include "platform/kernel/win_types.h"

namespace sockets {

class http_base_socket : virtual public http_socket {
public:
  explicit http_base_socket(base_socket_handler& handler);
  ~http_base_socket() override;

  // The complete request; an override fills the response and calls send_reply.
  virtual void on_request() {}
  virtual void on_request_done() {}
  // gzip of a text or script response when the client accepts it and the setting allows it.
  virtual void compress_response();

  void OnFirst() override;
  void on_header(const id& key, const string& value) override;
  void on_header_complete() override;
  void on_data(const char* bytes, std::size_t count) override;
  void on_data_complete() override;
  void reset() override;
  void on_bad_message(int status, const char* reason) override;
  void OnAllSent() override;
  void OnTransferLimit() override;
  void OnAccept() override;

  void send_reply();

  // Part of a file to send after the headers, with a text in front of it.
  struct body_segment {
    std::string prefix;
    std::int64_t offset = 0;
    std::int64_t length = 0;
  };
  // The body is sent from the file (the socket takes the open handle over), segment by segment,
  // as the connection takes it.
  void set_file_body(HANDLE file, std::vector<body_segment> segments);

  // The domain whose "test." sub-domain is served as the domain itself (empty: none), and the
  // compression switch, for sockets of no system: a system holds its own (quelm::system).
  static string& service_domain();
  static bool& compressed_responses();

  std::int64_t content_length = 0;

protected:
  void pump_file();
  void close_file();
  // Lets go of the buffer of the bytes for the next write (kept for the thread's next answer).
  void give_back_pending_head();
  bool sending_body_source() const { return m_source != nullptr; }

  // The body of an answer sent from a file or from shared bytes, made for that answer and let
  // go when it is queued whole: an idle connection holds none.
  struct body_source {
    body_source() = default;
    body_source(const body_source&) = delete;
    body_source& operator=(const body_source&) = delete;
    // Closes the file when no holder was made for it.
    ~body_source();
    // The file's holder, made when a range of the file is first queued for the kernel.
    const std::shared_ptr<void>& holder();

    // What the segments are read from: an open file, or bytes shared with the compression
    // cache. The file is closed when the source goes, or, once a holder was made (a range sent
    // by the kernel), when that holder is let go here and by every range the socket still has
    // queued from it. A small file never needs one.
    HANDLE file = nullptr;
    std::shared_ptr<void> file_holder;
    std::shared_ptr<const std::string> shared_bytes;
    // The path the file was opened by (the cache's key).
    string file_path;
    std::vector<body_segment> segments;
    std::size_t segment = 0;
    std::int64_t segment_sent = 0;
    bool prefix_sent = false;
  };
  std::unique_ptr<body_source> m_source;
  // Bytes gathered for the next write: the response head and the first block of the file.
  std::string m_pending_head;
  bool m_replying = false;
};

class httpd_socket : virtual public http_base_socket {
public:
  explicit httpd_socket(base_socket_handler& handler);

  // A requested range: first..last inclusive; last -1 runs to the end; first -1 asks for the
  // last `last` bytes.
  struct byte_range {
    std::int64_t first = 0;
    std::int64_t last = -1;
  };
  // A "bytes=" header value; false when it is not one (the whole file is then served).
  static bool parse_ranges(const char* header, std::vector<byte_range>& out);
  // Whether a caller's content type names one: null, empty and "unknown" (any letter case) leave
  // the choice to the extension.
  static bool names_content_type(const char* type);

  // Fills the response for the file: 200, 206 with one or several ranges (multipart/byteranges;
  // ranges that overlap or touch are sent as one), 416 when no range can be met, 404 when there
  // is no file (false). The path is the caller's own mapping and is opened as it stands.
  virtual bool serve_file(const string& path, const string& content_type, const std::vector<byte_range>& ranges);
  // The same for a file below a folder, opened without following any symbolic link below the
  // folder: a request never leaves it, whatever links stand inside.
  bool serve_file_below(const string& folder, const string& relative, const string& content_type,
                        const std::vector<byte_range>& ranges);
  void send_base64(const string& text, const string& content_type);

protected:
  // serve_file of a file the caller opened (taken over: closed whatever the outcome); its size
  // when the caller already read it (negative: unknown).
  bool serve_open_file(HANDLE file, const string& path, const string& content_type, const std::vector<byte_range>& ranges,
                       std::int64_t known_size = -1);
  // The file's bytes after what the body holds.
  bool append_file_to_body(HANDLE file);

public:

  // HTTPS: the certificate setting (a PEM file with the key, or "cat://" and PEM text) and the
  // cipher setting (empty: OpenSSL's defaults), taken from the process's defaults at construction.
  void InitSSLServer() override;
  static string& default_certificate_setting();
  static string& default_cipher_setting();

  std::uint32_t counter = 0;
  string start_date;
  string certificate_setting;
  string cipher_setting;
};

// Serves the files under one folder: GET and HEAD, ranges, 404 for anything outside it.
class static_file_socket : virtual public httpd_socket {
public:
  explicit static_file_socket(base_socket_handler& handler);
  static string& root();
  void on_request() override;
};

// An HTML page that shows the request it answers, every text of it escaped. Off unless enabled,
// and only for peers on the loopback interface.
class http_debug_socket : public http_socket {
public:
  explicit http_debug_socket(base_socket_handler& handler);
  static bool& enabled();

  // A connection accepted on port 443 speaks TLS, with the HTTPS server set-up of httpd_socket.
  void OnInit() override;
  void OnAccept() override;
  void InitSSLServer() override;

  void OnFirst() override;
  void on_header(const id& key, const string& value) override;
  void on_header_complete() override;
  void on_data(const char* bytes, std::size_t count) override;
  void on_data_complete() override;

  std::int64_t content_length = -1;
  std::int64_t received = 0;

private:
  void send_text(const string& text) { write(text.c_str(), static_cast<memsize>(text.get_length())); }
  void finish();
  bool m_finished = false;
  bool m_tls_started = false;
};

// "%d-%02d-%02d %02d:%02d:%02d" of the current UTC time.
string current_date_text();
// The RFC 1123 date of such a text; empty for a text of another length.
string datetime2httpdate(const string& text);

}  // namespace sockets
