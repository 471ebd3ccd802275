// Stream sockets: the connect and retry state (`stream_socket`) and the TCP socket, which opens
// connections, queues output in large blocks, drains it when the descriptor is writable, reads
// into the line splitter and closes gracefully.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "net/sockets/base_socket.h"
#include "net/sockets/socks4.h"
#include "streams/circular_file.h"

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;

namespace sockets {

struct tls_state;
class tcp_socket;
void TakeOver(tcp_socket& replacement, tcp_socket& source);

class stream_socket : virtual public socket {
public:
  explicit stream_socket(base_socket_handler& handler);

  virtual int GetProtocol();

  void SetConnecting(bool on = true);
  bool Connecting() const { return m_connecting; }
  int GetConnectTimeout() const { return connect_timeout; }
  void SetConnectTimeout(int seconds) { connect_timeout = seconds; }
  bool GetFlushBeforeClose() const { return flush_before_close; }
  void SetFlushBeforeClose(bool on = true) { flush_before_close = on; }
  int GetConnectionRetry() const { return connection_retry; }
  // 0: no retries, -1: without limit.
  void SetConnectionRetry(int count) { connection_retry = count; }
  int GetConnectionRetries() const { return retries; }
  void IncreaseConnectionRetries() { ++retries; }
  void ResetConnectionRetries() { retries = 0; }
  void SetCallOnConnect(bool on = true);
  bool CallOnConnect() const { return call_on_connect; }
  void SetRetryClientConnect(bool on = true);
  bool RetryClientConnect() const { return retry_client_connect; }
  int GetShutdown() const { return shutdown; }
  void SetShutdown(int state) { shutdown = state; }
  // The close stage said once that the connection lingers to send what it still holds.
  bool LingerAnnounced() const { return linger_announced; }
  void SetLingerAnnounced() { linger_announced = true; }

protected:
  bool m_connecting = false;
  int connect_timeout = 5;
  bool flush_before_close = true;
  int connection_retry = 0;
  int retries = 0;
  bool call_on_connect = false;
  bool retry_client_connect = false;
  bool linger_announced = false;
  int shutdown = 0;
};

class tcp_socket : virtual public stream_socket {
  friend void TakeOver(tcp_socket& replacement, tcp_socket& source);

public:
  // A queued piece of output: bytes in a block of memory, or a range of a file that the kernel
  // sends from the file itself. Blocks are sized to what they take, up to `size`.
  struct OUTPUT {
    static constexpr std::uint32_t size = 1024000;
    static constexpr std::uint32_t smallest = 16384;
    std::uint32_t read_offset = 0;
    std::uint32_t write_offset = 0;
    std::uint32_t queued = 0;
    std::uint32_t capacity = 0;
    std::unique_ptr<char[]> data;
    // The file range: the handle stays open while the range is queued.
    std::shared_ptr<void> file;
    std::int64_t file_offset = 0;
    std::int64_t file_left = 0;

    std::uint32_t space() const { return capacity - write_offset; }
  };

  static constexpr std::size_t read_size = 16400;
  static constexpr std::size_t input_buffer_size = 16400;
  static constexpr std::size_t link_input_buffer_size = 32000;

  // Time-outs of an accepted connection, in seconds; 0 leaves one out. A server class chooses
  // them, and a listening socket may give its own to every connection it accepts. Each ends the
  // connection when it runs out, so that a peer cannot hold a place of the handler for ever.
  struct server_timeouts {
    // From the first byte of a request (of the connection, for the first) until the server has
    // the request whole, or its head: bytes that trickle in do not extend it.
    int request = 0;
    // Silence while the rest of a request streams in after its head (a body, a mail's text).
    int body = 0;
    // Silence between an answer and the next request.
    int idle = 0;
    // An answer that the peer does not take: no byte of it has left for this long.
    int send = 0;
  };

  explicit tcp_socket(base_socket_handler& handler);
  // The link sockets' form: an input buffer of the given capacity.
  tcp_socket(base_socket_handler& handler, std::size_t input_capacity);
  ~tcp_socket() override;

  void SetServerTimeouts(const server_timeouts& limits) { m_server_timeouts = limits; }
  const server_timeouts& GetServerTimeouts() const { return m_server_timeouts; }
  // Run by the listening socket for the connection it accepted: the first request is awaited.
  void StartServing();
  // What the server says of the request it reads, each moving the connection to its time-out:
  // the head is in and the rest streams in; the request is whole and its answer is under way;
  // the answer is handed over, and once it has left the next request is awaited.
  void RequestHeadReceived();
  void RequestReceived();
  void AwaitNextRequest();

  virtual void OnAllSent();
  virtual string GetAuxText() { return aux_text; }
  virtual std::uint16_t GetAuxPort() { return aux_port; }
  virtual void OnTransferLimit();
  // One read from the descriptor; -1 after a failure, 0 when the peer closed.
  virtual int recv(char* bytes, std::size_t size);
  virtual void SetCertificateCheck(bool on) { check_certificate = on; }
  virtual string GetUrl() { return url; }

  // Starts a connection; true while one is established or under way.
  bool open(const ::net::address& address, const ::net::address& bind_address, bool skip_socks = false);
  bool open(const ::net::address& address, bool skip_socks = false);
  // Resolves the host (literal or name) and connects.
  bool open(const string& host, std::uint16_t port);

  void write(const void* bytes, memsize count) override;
  // Queues `count` bytes of the file from `offset` behind everything written before, sent by the
  // kernel without a copy through this process (the file holder keeps the handle open while they
  // wait). False, with nothing queued, where the bytes must pass through the socket instead (TLS,
  // a SOCKS4 server, no connection yet): the caller writes them itself. A file that turns out
  // shorter than the range ends the connection at the file's end.
  bool SendFileRange(std::shared_ptr<void> file, std::int64_t offset, std::int64_t count);
  memsize read(void* buffer, memsize size) override;
  // Graceful close of the descriptor.
  void close() override;
  int close_socket();

  int CloseDescriptor(winsock::SOCKET s) override;
  bool IsReady() override;
  bool CheckReady() override;
  std::uint64_t GetBytesSent(bool clear = false) override;
  std::uint64_t GetBytesReceived(bool clear = false) override;
  void OnRead() override;
  void OnWrite() override;
  void OnException() override;
  void OnReceive(char* bytes, std::size_t count) override;
  void OnSocketOptions(int family, int type, int protocol, winsock::SOCKET s) override;
  void OnConnectTimeout() override;
  // A server time-out ends the connection; the SOCKS4 server's silence fails the connect.
  void OnTimeout() override;
  void SetLineProtocol(bool on = true) override;
  void OnResolved(int id, const ::net::address& address) override;
  void GetRemoteAddressText(string& out) override;
  int GetProtocol() override { return 6; }
  void OnSocks4Connect() override;
  void OnSocks4ConnectFailed() override;
  // True while more reply bytes are needed.
  bool OnSocks4Read() override;

  // Bytes of the SOCKS4 server's reply waiting to be parsed (the input buffer holds nothing else:
  // what the destination sends goes to the protocol at once).
  std::size_t GetInputLength() const;
  std::size_t GetOutputLength() const { return output_length; }
  // What of it waits in memory (the rest is file ranges, which hold none).
  std::size_t GetOutputMemoryLength() const { return output_length - output_file_bytes; }
  // The TLS key password of the socket's context.
  std::string& GetPassword();
  void SetTransferLimit(std::uint32_t limit) { transfer_limit = limit; }
  bool Reconnect() const { return reconnect; }
  void SetReconnect(bool on = true) { reconnect = on; }
  bool IsReconnect() const { return is_reconnect; }
  void SetIsReconnect(bool on = true) { is_reconnect = on; }
  bool SetTcpNoDelay(bool on);

  // TLS over the connection (the definitions live in net/tls).
  void OnSSLConnect() override;
  void OnSSLAccept() override;
  bool SSLNegotiate() override;
  virtual void InitSSLClient();
  virtual void InitSSLServer();
  void InitializeContext(const string& context_id, const ssl_method_st* method);
  void InitializeContext(const string& context_id, const string& certificate, const string& password,
                         const ssl_method_st* method);
  bool InitializeContext(const string& context_id, const string& certificate_file, const string& key_file,
                         const string& password, const ssl_method_st* method);
  ssl_ctx_st* GetSslContext() override;
  ssl_st* GetSsl() override;
  // 0 when the peer's certificate names the host and its chain verified, else a verification code.
  int cert_common_name_check(const string& host);
  virtual void OnSSLConnectFailed();
  virtual void OnSSLAcceptFailed();
  tls_state& tls();
  bool tls_active() const;
  // Sends the TLS close notice once (no more TLS data follows).
  void tls_shutdown();

protected:
  int tls_recv(char* bytes, std::size_t size);
  int tls_send(const char* bytes, std::size_t count);
  void tls_close();

  // One send attempt: bytes handed over, or 0 or less.
  int SendDirect(const char* bytes, std::size_t count);
  // One send attempt of a file block's range: bytes handed over, -1 when none could be now (or
  // the connection failed), file_ended when the file holds fewer bytes than the range.
  static constexpr int file_ended = -2;
  int SendFileDirect(OUTPUT& block);
  // What a send of n bytes (or SOCKET_ERROR) leaves: the bytes counted, a full buffer -1, any
  // other error the connection lost and -1.
  int count_sent(int n, const char* call);
  // A file range that cannot be met: the connection ends without what is queued behind it.
  void drop_output_after_short_file();
  // Everything queued goes unsent.
  void discard_output();
  void QueueOutput(const char* bytes, std::size_t count);
  void apply_retry_rule();
  ::file::circular_file& input();
  void write_now(const char* bytes, std::size_t count);
  // Where an accepted connection stands between requests, for its time-outs.
  enum class serving : int { no, request, body, answer, idle };
  void serve(serving phase);
  void on_bytes_received();
  void on_bytes_sent();

  // Wide fields first and the small ones together at the end, so that the layout has no holes.
  string url;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  // A list, not a deque: an empty one allocates nothing, and most connections are idle.
  std::list<OUTPUT> output;
  // The tail block while blocks are queued (a list keeps its elements in place), else null.
  OUTPUT* output_fill = nullptr;
  std::size_t output_length = 0;
  std::size_t output_file_bytes = 0;
  string aux_text;
  // What the user wrote while the SOCKS4 server had not granted the connection yet.
  std::string m_socks4_pending;
  // Made when a SOCKS4 reply is first awaited.
  std::unique_ptr<::file::circular_file> input_buffer;
  std::size_t input_capacity = input_buffer_size;
  server_timeouts m_server_timeouts;
  serving m_serving = serving::no;
  std::uint32_t transfer_limit = 0;
  int resolve_id = 0;
  // The SOCKS4 reply: the field read next (0 version, 1 code, 2 port, 3 address) and the fields
  // as received.
  int socks4_state = 0;
  std::uint32_t socks4_reply_address = 0;
  std::uint16_t socks4_reply_port = 0;
  std::uint8_t socks4_reply_version = 0;
  std::uint8_t socks4_reply_code = 0;
  std::uint16_t aux_port = 0;
  bool line_mode = false;
  bool reconnect = false;
  bool is_reconnect = false;
  bool check_certificate = true;
  // AwaitNextRequest came while the answer was still queued: idle once it has left.
  bool m_idle_when_sent = false;
};

}  // namespace sockets
