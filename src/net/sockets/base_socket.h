// The root of every socket of the engine: descriptor, owning handler, remote addresses, the state
// flags the handler's cycle reads and writes, time-out and close bookkeeping, the line splitter,
// the event callbacks and the socket options; and `sockets::socket`, which creates descriptors.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/smart_pointer.h"
#include "net/address.h"
#include "platform/winsock/winsock.h"
#include "streams/file.h"
#include "streams/memory_file.h"
#include "text/string.h"

struct ssl_st;
struct ssl_ctx_st;

namespace sockets {

class base_socket_handler;
class base_socket;
class net;
struct tls_state;

// What a trigger's source hands to its subscribers; the handler fills in the source.
class trigger_data {
public:
  explicit trigger_data(void* user = nullptr) : m_user(user) {}
  base_socket* GetSource() const { return m_source; }
  void SetSource(base_socket* source) { m_source = source; }
  void* GetUser() const { return m_user; }

private:
  base_socket* m_source = nullptr;
  void* m_user = nullptr;
};

class base_socket : virtual public ::file::file {
public:
  // Receives raw data when the socket's `OnRawData` is not replaced.
  class callback {
  public:
    virtual ~callback() = default;
    virtual void OnRawData(base_socket* socket, const char* bytes, std::size_t count) = 0;
  };
  // The thread of a detached socket, with the socket's private handler (socket_thread.h).
  class socket_thread;

  // A peer that never ends its line is cut off here: the line splitter keeps at most this much.
  static constexpr std::size_t max_line_length = 64 * 1024;
  static constexpr memsize input_file_limit = 64 * 1024;

  // A server holds its connections by the thousand and each lives long: a socket takes a block
  // of its own size (memory_alloc_sized), not the power of two above it.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  explicit base_socket(base_socket_handler& handler);
  ~base_socket() override;

  virtual base_socket* CreateInstance();
  virtual void OnInit();
  virtual int CloseDescriptor(winsock::SOCKET s);
  virtual bool IsReady();
  virtual bool CheckReady();
  virtual std::uint16_t GetPort();
  virtual std::uint64_t GetBytesSent(bool clear = false);
  virtual std::uint64_t GetBytesReceived(bool clear = false);
  virtual void OnRead();
  virtual void OnWrite();
  virtual void OnException();
  virtual void OnDelete();
  virtual void OnConnect();
  virtual void OnAccept();
  virtual void OnLine(const string& line);
  // A line past max_line_length: the default logs and closes; a protocol may answer first.
  virtual void OnLineTooLong();
  // How the line just handed to OnLine ended. Protocols whose grammar allows only CR LF (the
  // end of a mail's data, HTTP header fields) tell a bare CR or LF from CR LF by it; the line
  // itself is split as before.
  enum class line_end_kind : unsigned char { crlf, lf, cr };
  line_end_kind line_ending() const { return m_line_ending; }
  // On for a protocol that tells CR LF from a bare CR: a CR that ends a read waits for the next
  // byte, so CR LF split across reads reads as CR LF. Off (the default), the line goes at the CR,
  // as a bare CR's, and an LF that begins the next read is the rest of its line end: a peer that
  // ends its line with CR and waits for the answer gets one.
  void SetExactLineEnds(bool on = true) { exact_line_ends = on; }
  virtual bool HasPendingWork();
  // A connection that outlives each answer (a kept-alive client session): asked to close, it stays
  // registered and open for the next request; only a lost connection ends it.
  virtual bool StaysOpenBetweenAnswers() const;
  virtual void OnReceive(char* bytes, std::size_t count);
  virtual void OnRawData(const char* bytes, std::size_t count);
  virtual void OnConnectFailed();
  virtual void OnSocketOptions(int family, int type, int protocol, winsock::SOCKET s) = 0;
  virtual bool ConnectRetryAllowed();
  virtual void OnReconnect();
  virtual void OnDisconnect();
  virtual void OnTimeout();
  virtual void OnConnectTimeout();
  virtual std::uint16_t GetRemotePort();
  virtual void GetRemoteSocketAddress(::net::address& out);
  virtual void GetRemoteAddress(::net::address& out);
  virtual void SetLineProtocol(bool on = true);
  virtual void OnSSLConnect();
  virtual void OnSSLAccept();
  virtual bool SSLNegotiate();
  virtual void OnSocks4Connect();
  virtual void OnSocks4ConnectFailed();
  virtual bool OnSocks4Read();
  virtual void OnResolved(int id, const ::net::address& address);
  virtual void OnReverseResolved(int id, const string& name);
  virtual void OnResolveFailed(int id);
  virtual void OnDetached();
  virtual void OnTrigger(int id, trigger_data& data);
  virtual void OnTriggerCancelled(int id);
  virtual void OnStartRequest();
  virtual void Log(const string& user_text, int error_code, const string& error_text, int level);
  virtual void GetRemoteAddressText(string& out);

  base_socket_handler& GetHandler() const;
  base_socket_handler& GetMasterHandler() const { return *m_handler; }
  winsock::SOCKET GetSocket() const { return m_socket; }
  void SetSocket(winsock::SOCKET s) { m_socket = s; }
  void WatchEvents(bool read, bool write, bool exception = true);

  bool CloseAndDelete() const { return close_and_delete; }
  void SetCloseAndDelete(bool on = true);
  // Whole seconds of the engine clock since the socket was made, and since its close flag was set.
  std::int64_t SecondsSinceCreation() const;
  std::int64_t SecondsSinceClose() const;
  bool IsDeleteByHandler() const { return delete_by_handler; }
  void SetDeleteByHandler(bool on = true) { delete_by_handler = on; }
  bool IsErasedByHandler() const { return erased_by_handler; }
  void SetErasedByHandler(bool on = true) { erased_by_handler = on; }
  bool Lost() const { return lost; }
  void SetLost() { lost = true; }
  bool IsConnected() const { return connected; }
  void SetConnected(bool on = true) { connected = on; }
  bool IsDisableRead() const { return disable_read; }
  void DisableRead(bool on = true) { disable_read = on; }
  base_socket* GetParent() const { return m_parent; }
  void SetParent(base_socket* parent) { m_parent = parent; }
  // Seconds; 0 takes the socket off the time-out list and keeps start and limit.
  void SetTimeout(std::int64_t seconds);
  // True once more than the limit has passed since the time-out was armed.
  bool Timeout(std::int64_t now) const { return now - timeout_start > timeout_limit; }
  std::int64_t GetTimeoutStart() const { return timeout_start; }
  std::int64_t GetTimeoutLimit() const { return timeout_limit; }
  bool SetNonBlocking(bool on);
  bool IsNonBlocking() const { return non_blocking; }
  bool IsLineProtocol() const { return line_protocol; }
  bool IsSslEnabled() const { return ssl_enabled; }
  void SetSslEnabled(bool on = true) { ssl_enabled = on; }
  // While set the handler drives SSLNegotiate instead of OnRead and OnWrite.
  bool IsSslNegotiating() const { return ssl_negotiating; }
  void SetSslNegotiating(bool on = true) { ssl_negotiating = on; }
  // The names the protocol layers (HTTP, FTP, mail, SIP) call these by.
  bool IsSSL() const { return IsSslEnabled(); }
  void EnableSSL(bool on = true) { SetSslEnabled(on); }
  bool IsSSLNegotiate() const { return IsSslNegotiating(); }
  bool LineProtocol() const { return IsLineProtocol(); }
  bool IsSslServer() const { return ssl_server; }
  void SetSslServer() { ssl_server = true; }
  bool IsIpv6() const { return m_ipv6; }
  void SetIpv6(bool on = true) { m_ipv6 = on; }
  int GetSocketType() const { return socket_type; }
  void SetSocketType(int type) { socket_type = type; }
  const string& GetSocketProtocol() const { return socket_protocol; }
  void SetSocketProtocol(const string& protocol) { socket_protocol = protocol; }
  bool IsClient() const { return is_client; }
  void SetClient() { is_client = true; }
  bool Retain() const { return retain; }
  void SetRetain() { if (is_client) retain = true; }
  bool IsPoolable() const { return poolable; }
  void SetPoolable(bool on) { poolable = on; }
  // Fresh enough for the pool: poolable, retained and younger than 30 s.
  bool IsPoolFresh() const;
  bool IsSocks4() const { return m_socks4; }
  void SetSocks4(bool on = true) { m_socks4 = on; }
  std::uint32_t GetSocks4Host() const { return socks4_host; }
  // The SOCKS4 server's address as text, through the application's resolver.
  void GetSocks4HostText(string& out);
  std::uint16_t GetSocks4Port() const { return socks4_port; }
  const string& GetSocks4Userid() const { return socks4_userid; }
  void SetSocks4Host(std::uint32_t host) { socks4_host = host; }
  void SetSocks4Port(std::uint16_t port) { socks4_port = port; }
  void SetSocks4Userid(const string& userid) { socks4_userid = userid; }
  bool IsDetach() const { return detach_requested; }
  bool IsDetachRequested() const { return detach_requested; }
  bool IsDetached() const { return detached; }
  void SetDetached(bool on = true) { detached = on; }
  // Asks the handler to move the socket onto a thread of its own; false unless the handler
  // deletes the socket and it has no thread yet.
  bool Detach();
  void SetDetach(bool on = true);
  void SetSlaveHandler(base_socket_handler* handler) { slave_handler = handler; }
  // Marks the socket detached and starts its thread, which has taken the socket over on return.
  void StartDetachedThread();
  socket_thread* GetDetachedThread() const { return detached_thread; }
  int GetCompletionState() const { return completion_state; }
  void SetCompletionState(int state) { completion_state = state; }
  std::uint32_t GetCreateTick() const { return create_tick; }
  void SetCreateTick(std::uint32_t tick) { create_tick = tick; }
  int GetListenPort() const { return m_port; }
  void SetListenPort(int port) { m_port = port; }
  void SetRemoteAddress(const ::net::address& address) {
    remote_address = address;
    m_remote_text.clear();
  }
  const ::net::address& GetClientRemoteAddress() const { return client_remote_address; }
  void SetClientRemoteAddress(const ::net::address& address) { client_remote_address = address; }
  void SetCallback(callback* receiver) { receive_callback = receiver; }
  // Moves an open connection here, with its TLS connection when it has one; the source keeps no
  // descriptor.
  void TakeOverConnection(base_socket& source);
  // The object property "from_pool": the connection was taken over from the session's pool.
  bool IsFromPool() const;
  void SetFromPool(bool on);

  // The handler's trigger subscription with this socket as the destination.
  bool Subscribe(int id);
  bool Unsubscribe(int id);
  // The handler's resolve requests with this socket as the requester; each gives the request id.
  int Resolve(const string& host, std::uint16_t port);
  int Resolve6(const string& host, std::uint16_t port);
  int Resolve(std::uint32_t ipv4);
  int Resolve(const unsigned char (&ipv6)[16]);
  ::memory_file& GetInputFile();
  // Keeps the latest received bytes in the input file, for a socket that may take the connection
  // over later (Link); off, nothing is copied.
  void KeepInput(bool on = true) { keep_input = on; }

  // Socket options: false (or the value as left) after a logged failure.
  int GetSocketTypeOption();
  int GetSendBufferSize();
  bool SetSendBufferSize(int size);
  int GetReceiveBufferSize();
  bool SetReceiveBufferSize(int size);
  bool SetSendTimeoutOption(std::uint32_t milliseconds);
  bool SetReceiveTimeoutOption(std::uint32_t milliseconds);
  bool SetSendLowWatermark(int bytes);
  bool SetReceiveLowWatermark(int bytes);
  bool SetOutOfBandInline(bool on);
  bool SetLinger(bool on, int seconds);
  bool SetDontRoute(bool on);
  int GetSocketError();
  bool SetDebugOption(bool on);
  bool SetBroadcastOption(bool on);
  bool IsAcceptingConnections();
  bool SetKeepAlive(bool on = true);
  bool SetReuseAddress(bool on = true);
  bool AddMembership(const void* request, int length);
  bool DropMembership(const void* request, int length);
  bool SetMulticastLoopOption(bool on);
  int GetMulticastTtlOption();
  bool SetMulticastTtlOption(int ttl);
  bool SetHeaderIncluded(bool on);
  int GetTtl();
  bool SetTtl(int ttl);
  int GetTos();
  bool SetTos(unsigned char tos);
  bool SetPacketInfo(bool on);
  bool SetIpOptions(const void* bytes, int length);

protected:
  // The resolver of the application's session, or the process's own.
  ::sockets::net& application_net();
  bool set_int_option(int level, int name, int value, const char* text);
  int get_int_option(int level, int name, const char* text);
  // Hands the line gathered so far, with the tail bytes of this read, to OnLine, ended as `end`
  // says.
  void hand_line(line_end_kind end, const char* tail = nullptr, std::size_t tail_size = 0);
  // Forgets a partly received line, e.g. when another protocol takes the connection over.
  void reset_line();

  // Wide fields first and the flags together at the end, so that the layout has no holes.
  base_socket_handler* m_handler;
  base_socket_handler* slave_handler = nullptr;
  callback* receive_callback = nullptr;
  std::int64_t create_time;
  std::int64_t close_time = 0;
  base_socket* m_parent = nullptr;
  std::int64_t timeout_start = 0;
  std::int64_t timeout_limit = 30;
  string socket_protocol;
  string socks4_userid;
  // Counted: the thread holds the socket while it runs, the socket its thread until it goes.
  socket_thread* detached_thread = nullptr;
  std::string m_line;
  // The latest received bytes (at most input_file_limit): what a socket taking over the
  // connection has not seen yet. Made at first use: most connections never keep their input.
  std::unique_ptr<::memory_file> input_file;
  // The TLS connection of the descriptor (net/tls); it moves with the descriptor when another
  // socket takes the connection over.
  std::unique_ptr<tls_state, void (*)(tls_state*)> m_tls{nullptr, nullptr};

private:
  // Written only through SetRemoteAddress and TakeOverConnection, which drop the text.
  ::net::address remote_address;
  // The address's text, made on the first request for it: a kept connection asks once per
  // request, and the address stays for the connection's life.
  string m_remote_text;

protected:
  ::net::address client_remote_address;
  winsock::SOCKET m_socket = winsock::INVALID_SOCKET;
  int m_port = -1;
  int socket_type = 0;
  int completion_state = 0;
  std::uint32_t create_tick;
  std::uint32_t socks4_host = 0;
  std::uint16_t socks4_port = 0;
  line_end_kind m_line_ending = line_end_kind::crlf;
  bool disable_read = false;
  bool connected = false;
  bool lost = false;
  bool erased_by_handler = false;
  bool delete_by_handler = false;
  bool close_and_delete = false;
  bool non_blocking = false;
  bool ssl_enabled = false;
  bool ssl_negotiating = false;
  bool ssl_server = false;
  bool m_ipv6 = false;
  bool is_client = false;
  bool retain = false;
  bool poolable = true;
  bool m_socks4 = false;
  bool detach_requested = false;
  bool detached = false;
  bool line_protocol = false;
  // The last read ended with a line end whose other byte may begin the next read: the CR of
  // LF CR, or the LF of CR LF.
  bool skip_line_end = false;
  bool cr_pending = false;
  bool exact_line_ends = false;
  bool keep_input = false;
};

// Every concrete socket is one: it creates descriptors.
class socket : virtual public base_socket {
public:
  explicit socket(base_socket_handler& handler);

  // The TLS context and connection; null here (the TCP socket answers with its own).
  virtual ssl_ctx_st* GetSslContext() { return nullptr; }
  virtual ssl_st* GetSsl() { return nullptr; }
  // A peer's or our own address; throws transfer_socket_exception when the call fails.
  virtual ::net::address GetPeerName();
  virtual ::net::address GetSockName();

  // The new descriptor (options set by OnSocketOptions), or throws simple_exception.
  winsock::SOCKET CreateSocket(int family, int type, const string& protocol);
  // Always switches the descriptor to non-blocking.
  bool SetNonBlocking(bool on, winsock::SOCKET s);
  using base_socket::SetNonBlocking;
};

}  // namespace sockets
