// The socket handler's interface: registration, the descriptor interest, the select cycle, the
// numbered check lists, the pool and SOCKS4 settings, and the log sink.
#pragma once

#include <cstdint>

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "platform/winsock/winsock.h"
#include "text/string.h"

namespace net {
class address;
}

namespace sockets {

class base_socket;
class log_sink;
class trigger_data;

// The numbered check lists of `add_list`.
enum check_list : int {
  LIST_CALLONCONNECT = 0,
  LIST_DETACH = 1,
  LIST_TIMEOUT = 2,
  LIST_RETRY = 3,
  LIST_CLOSE = 4,
};

class base_socket_handler : virtual public object {
public:
  // Holds an idle pooled client connection (pool_socket.h).
  class pool_socket;

  explicit base_socket_handler(quelm::application* app = nullptr, log_sink* sink = nullptr);
  ~base_socket_handler() override;

  // Takes a reference to the sink and releases the previous one.
  virtual void SetLogSink(log_sink* sink);
  // Hands the record to the sink; dropped without one.
  virtual void Log(base_socket* socket, const string& user_text, int error_code, const string& error_text,
                   int level);

  virtual void add(base_socket* socket) = 0;
  virtual void remove(base_socket* socket) = 0;
  virtual bool owns(const smart_pointer<base_socket>& socket) = 0;
  virtual void get(winsock::SOCKET s, bool& read, bool& write, bool& exception) = 0;
  virtual void set(winsock::SOCKET s, bool read, bool write, bool exception = true) = 0;
  virtual int select(winsock::timeval* wait) = 0;
  virtual int select() = 0;
  virtual int select(long seconds, long microseconds) = 0;
  virtual bool valid(base_socket* socket) = 0;
  virtual int get_count() = 0;
  virtual bool ok_to_accept(base_socket* socket) = 0;
  virtual void add_list(winsock::SOCKET s, int list, bool on) = 0;
  virtual smart_pointer<base_socket> find_connection(int type, const string& protocol,
                                                     const ::net::address& address) = 0;
  virtual void enable_pool(bool on) = 0;
  virtual bool pool_enabled() = 0;
  // The host text (a dotted address or a name) through the session's resolver; false, and the
  // setting unchanged, when it does not convert.
  virtual bool set_socks4_host(const string& host) = 0;
  virtual void set_socks4_host(std::uint32_t host) = 0;
  virtual void set_socks4_port(std::uint16_t port) = 0;
  virtual void set_socks4_userid(const string& userid) = 0;
  virtual void set_socks4_try_direct(bool on) = 0;
  virtual std::uint32_t get_socks4_host() = 0;
  virtual std::uint16_t get_socks4_port() = 0;
  virtual string get_socks4_userid() = 0;
  virtual bool socks4_try_direct() = 0;
  // Starts the resolve server on 127.0.0.1 at the port; a second call changes nothing.
  virtual void enable_resolver(std::uint16_t port) = 0;
  virtual bool resolver_enabled() = 0;
  virtual std::uint16_t get_resolver_port() = 0;
  virtual bool resolver_ready() = 0;
  // Hand a lookup to the resolve server; the answer reaches the requester through OnResolved,
  // OnReverseResolved or OnResolveFailed with the returned request id.
  virtual int Resolve(base_socket* requester, const unsigned char (&ipv6)[16]) = 0;
  virtual int Resolve(base_socket* requester, std::uint32_t ipv4) = 0;
  virtual int Resolve(base_socket* requester, const string& host, std::uint16_t port) = 0;
  virtual int Resolve6(base_socket* requester, const string& host, std::uint16_t port) = 0;
  virtual bool resolving(base_socket* socket) = 0;
  virtual int trigger_id(base_socket* source) = 0;
  virtual bool Subscribe(int id, base_socket* destination) = 0;
  virtual bool Unsubscribe(int id, base_socket* destination) = 0;
  virtual void Trigger(int id, trigger_data& data, bool erase = true) = 0;
  // The Winsock code read right after the last wait.
  virtual int last_select_error() = 0;
  virtual void set_slave(bool on) = 0;
  virtual bool is_slave() = 0;

protected:
  smart_pointer<log_sink> m_log_sink;
};

}  // namespace sockets
