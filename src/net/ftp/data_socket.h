// The client's data connections: the engine's read and write sockets with what a data connection
// of this client needs on top (TLS as the client also on a connection the server opened, the
// control connection's TLS context and session shared so servers that demand session reuse
// accept it, the name check against the server's certificate, the peer check of an active
// connection), and the listening socket of active mode.
#pragma once

#include <cstdint>
#include <vector>

#include "net/address.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/transfer_socket.h"

namespace ftp {

struct data_settings {
  bool tls = false;
  string certificate_host;
  bool accept_self_signed = false;
  // The control connection whose TLS context the data connection shares.
  ::sockets::tcp_socket* control = nullptr;
  // The TLS session to resume (an SSL_SESSION the client holds): the latest one the server
  // gave, on a data connection or else on the control connection.
  void* session = nullptr;
  // Active mode: the address of the only host whose connection is taken.
  ::net::address expected_peer;
};

struct data_socket_state {
  virtual ~data_socket_state() = default;
  // The server has answered the data command with its preliminary reply: TLS starts now (as the
  // client, whichever side opened the connection), or as soon as the connection is up.
  virtual void start_tls() {}

  data_settings settings;
  // Connected, and with TLS the handshake done.
  bool ready = false;
  // The TLS handshake failed.
  bool failed = false;
  // Active mode: the connection came from the expected host.
  bool peer_accepted = false;
  // The connection ended in an error (a reset), not at the end of the data.
  bool broken = false;
  // It brought bytes in clear where TLS was due (failed is set too).
  bool clear_text = false;
};

// TLS set-up of a data connection from the control connection (see the file's note).
void share_control_tls(::sockets::tcp_socket& data, const data_settings& settings);
// Lets a self-signed server certificate pass when the settings allow it.
void prepare_verification(::sockets::tcp_socket& socket, bool accept_self_signed);
// The same for a data connection, which also takes an end without close_notify as an end.
void prepare_data_tls(::sockets::tcp_socket& socket, bool accept_self_signed);
// The server ended the data connection: its TLS session is closed in good order.
void end_data_tls(::sockets::tcp_socket& socket);
// The client has sent everything: close_notify and the end of its half of the connection.
void shut_data_tls(::sockets::tcp_socket& socket);

template <class BASE>
class data_socket : public BASE, public data_socket_state {
public:
  explicit data_socket(::sockets::base_socket_handler& handler)
      : ::object(handler.get_app()),
        ::sockets::base_socket(handler),
        ::sockets::socket(handler),
        ::sockets::stream_socket(handler),
        ::sockets::tcp_socket(handler),
        ::sockets::transfer_socket(handler),
        BASE(handler) {}

  // With TLS the connection is ready only after the handshake, which reports it here once more.
  void OnConnect() override {
    if (!settings.tls || this->IsSSL()) {
      ready = true;
      return;
    }
    connected = true;
    if (tls_wanted) begin_tls();
  }
  // Several reads a round while the connection has bytes: a transfer needs fewer handler rounds.
  void OnRead() override {
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t before = this->GetBytesReceived();
      BASE::OnRead();
      if (this->GetBytesReceived() == before || this->CloseAndDelete() || this->IsSSLNegotiate()) break;
    }
  }
  // Bytes before the handshake on a connection that is to be TLS are no data of the server's:
  // in clear they may be anybody's, and the connection ends without them.
  void OnReceive(char* bytes, std::size_t count) override {
    if (settings.tls && !this->tls_active()) {
      clear_text = failed = true;
      this->SetFlushBeforeClose(false);
      this->SetCloseAndDelete(true);
      return;
    }
    BASE::OnReceive(bytes, count);
  }
  void OnDisconnect() override {
    end_data_tls(*this);
    BASE::OnDisconnect();
  }
  // A read that fails and loses the connection (not its end, which reads as 0 bytes), or an
  // error the handler sees first.
  int recv(char* bytes, std::size_t size) override {
    const int n = BASE::recv(bytes, size);
    if (n < 0 && this->Lost()) broken = true;
    return n;
  }
  void OnException() override {
    broken = true;
    BASE::OnException();
  }
  void OnSSLConnectFailed() override { failed = true; }
  void InitSSLClient() override { share_control_tls(*this, settings); }
  bool SSLNegotiate() override {
    prepare_data_tls(*this, settings.accept_self_signed);
    return BASE::SSLNegotiate();
  }
  // A connection the server opened: taken only from the server's host; the client is the TLS
  // client on it too.
  void OnAccept() override {
    ::net::address peer;
    this->GetRemoteAddress(peer);
    if (!peer.same_host(settings.expected_peer)) {
      this->SetFlushBeforeClose(false);
      this->SetCloseAndDelete(true);
      return;
    }
    peer_accepted = true;
    if (settings.tls) {
      connected = true;
      if (tls_wanted) begin_tls();
      return;
    }
    BASE::OnAccept();
    ready = true;
  }
  // TLS waits for the server's preliminary reply to the data command in both modes: servers
  // that take the data connection before the command (pyftpdlib, at PASV or PORT) reset one
  // whose handshake comes first, and a client that starts before the command has gone out
  // (a REST exchange pumps the engine) gets there first.
  void start_tls() override {
    if (!settings.tls || this->IsSSL()) return;
    tls_wanted = true;
    if (connected) begin_tls();
  }

private:
  void begin_tls() {
    this->EnableSSL(true);
    this->OnSSLConnect();
  }
  // The TCP connection is up (TLS still to start).
  bool connected = false;
  bool tls_wanted = false;
};

using data_read_socket = data_socket<::sockets::read_socket>;
using data_write_socket = data_socket<::sockets::write_socket>;

// What the client asks of a listening socket, whatever its kind.
class data_listener {
public:
  virtual ~data_listener() = default;
  // The accepted connection from the expected host, or null.
  virtual ::sockets::transfer_socket* accepted_socket() = 0;
  virtual data_socket_state* accepted_state() = 0;
};

template <class T>
class data_listen_socket : public ::sockets::listen_socket<T>, public data_listener {
public:
  explicit data_listen_socket(::sockets::base_socket_handler& handler)
      : ::object(handler.get_app()),
        ::sockets::base_socket(handler),
        ::sockets::socket(handler),
        ::sockets::listen_socket_base(handler),
        ::sockets::listen_socket<T>(handler) {}

  smart_pointer<::sockets::socket> CreateAcceptedSocket() override {
    smart_pointer<T> made(adopt_new(new T(this->GetHandler())));
    made->settings = settings;
    m_created.push_back(made);
    return smart_pointer<::sockets::socket>(made.get());
  }

  ::sockets::transfer_socket* accepted_socket() override {
    for (const smart_pointer<T>& s : m_created)
      if (s->peer_accepted) return s.get();
    return nullptr;
  }
  data_socket_state* accepted_state() override {
    for (const smart_pointer<T>& s : m_created)
      if (s->peer_accepted) return s.get();
    return nullptr;
  }

  data_settings settings;

private:
  std::vector<smart_pointer<T>> m_created;
};

}  // namespace ftp
