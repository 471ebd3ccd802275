// Listening sockets: binding, listening and accepting (`listen_socket_base`), and the template
// that builds a socket of its class for each accepted connection.
#pragma once

#include <cstdint>

#include "net/sockets/base_socket.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/tcp_socket.h"

namespace sockets {

class listen_socket_base : virtual public socket {
public:
  explicit listen_socket_base(base_socket_handler& handler);

  virtual smart_pointer<socket> CreateAcceptedSocket();
  // The binding step: 0, or -1 after a logged failure; a failing listen throws simple_exception.
  virtual int Bind(const ::net::address& address, const string& protocol, int depth);
  virtual int Bind(const unsigned char (&ipv6)[16], std::uint16_t port, const string& protocol, int depth);
  virtual int Bind(const unsigned char (&ipv6)[16], std::uint16_t port, int depth);
  // `ipv4` in network order.
  virtual int Bind(std::uint32_t ipv4, std::uint16_t port, const string& protocol, int depth);
  virtual int Bind(std::uint32_t ipv4, std::uint16_t port, int depth);
  virtual int Bind(const string& interface_text, std::uint16_t port, const string& protocol, int depth);
  virtual int Bind(const string& interface_text, std::uint16_t port, int depth);
  virtual int Bind(std::uint16_t port, const string& protocol, int depth);
  virtual int Bind(const ::net::address& address, int depth);
  virtual int Bind(std::uint16_t port, int depth = 20);
  virtual int GetDepth() const { return depth; }
  virtual winsock::SOCKET AcceptConnection(winsock::SOCKET s, void* address, int* length);
  virtual bool HasCreator() const { return false; }

  int CloseDescriptor(winsock::SOCKET s) override;
  bool IsReady() override;
  void OnRead() override;
  void OnSocketOptions(int family, int type, int protocol, winsock::SOCKET s) override;

  void SetDetachAccepted(bool on = true) { detach_accepted = on; }
  // The time-outs of every connection accepted from now on, in place of those its class chose.
  void SetAcceptedTimeouts(const tcp_socket::server_timeouts& limits) {
    accepted_timeouts = limits;
    accepted_timeouts_given = true;
  }
  // The port the system gave when Bind asked for port 0.
  std::uint16_t GetBoundPort();

private:
  int depth = 0;
  bool detach_accepted = false;
  tcp_socket::server_timeouts accepted_timeouts;
  bool accepted_timeouts_given = false;
};

template <class T>
class listen_socket : virtual public listen_socket_base {
public:
  // Builds the prototype for the handler; it is asked for copies only when its CreateInstance
  // makes a T (the engine's classes make none, so accepted sockets are built fresh).
  explicit listen_socket(base_socket_handler& handler)
      : object(handler.get_app()),
        base_socket(handler),
        socket(handler),
        listen_socket_base(handler),
        creator(adopt_new(new T(handler))) {
    smart_pointer<base_socket> made(adopt_new(creator->CreateInstance()));
    has_creator = dynamic_cast<T*>(made.get()) != nullptr;
  }

  bool HasCreator() const override { return has_creator; }

  smart_pointer<socket> CreateAcceptedSocket() override {
    smart_pointer<socket> created;
    if (has_creator) {
      smart_pointer<base_socket> made(adopt_new(creator->CreateInstance()));
      if (T* instance = dynamic_cast<T*>(made.get())) created = smart_pointer<socket>(static_cast<socket*>(instance));
    } else {
      created = smart_pointer<socket>(static_cast<socket*>(adopt_new(new T(GetHandler()))));
    }
    m_last_created = created.get();
    return created;
  }

  socket* last_created() const { return m_last_created; }
  T& get_creator() const { return *creator; }

private:
  smart_pointer<T> creator;
  bool has_creator = false;
  socket* m_last_created = nullptr;
};

}  // namespace sockets
