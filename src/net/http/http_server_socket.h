// An HTTP server socket of one's own with one initialiser: derive from http_server_socket, and
// listen with listen_socket<served<your_class>>.
//
// The socket classes share their bases virtually (object, base_socket, socket, stream_socket,
// tcp_socket, http_socket, http_base_socket, httpd_socket), and C++ has the most-derived class
// build every virtual base itself. served<T> is that most-derived class: it builds all eight for
// T, so T's constructor names its direct base only. http_server_socket holds a step that only
// served<T> supplies, so a class derived from it is never the most-derived one by mistake (making
// it directly does not compile).
//
//   class json_server : public sockets::http_server_socket {
//   public:
//     explicit json_server(sockets::base_socket_handler& h) : http_server_socket(h) {}
//     void on_request() override {
//       response.headers["content-type"] = "application/json";
//       response.body.write("{}", 2);
//       send_reply();
//     }
//   };
//   sockets::socket_handler h;
//   sockets::listen_socket<sockets::served<json_server>> listener(h);
//   listener.Bind(std::string("127.0.0.1").c_str(), 8080, 20);
//   h.add(&listener);
//   for (;;) h.select(1, 0);
//
// In on_request the request is complete: request.method (lower case: "get"), request.request_uri,
// request.headers under lower-case names ("user-agent"), request.form for the query and a form
// body. The response takes headers, attributes[http::ids().http_status_code] (200 by default)
// and the body; send_reply() sends it (gzip when the client accepts it and it is text).
#pragma once

#include "net/http/http_server.h"
#include "net/sockets/base_socket_handler.h"

namespace sockets {

class http_server_socket : virtual public httpd_socket {
public:
  // The virtual bases are served<T>'s to build: nothing to pass on here.
  explicit http_server_socket(base_socket_handler&) {}

private:
  // Only served<T> is complete.
  virtual void made_by_served() = 0;
  template <class T>
  friend class served;
};

template <class T>
class served final : public T {
public:
  explicit served(base_socket_handler& handler)
      : ::object(handler.get_app()),
        base_socket(handler),
        socket(handler),
        stream_socket(handler),
        tcp_socket(handler),
        http_socket(handler),
        http_base_socket(handler),
        httpd_socket(handler),
        T(handler) {}

private:
  void made_by_served() override {}
};

}  // namespace sockets
