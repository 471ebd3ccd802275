// http::session: a socket handler and a client-socket holder that live between requests, for
// callers that fetch texts one after the other on their own thread.
#pragma once

#include "containers/smart_pointer.h"
#include "net/http/http_client_socket.h"
#include "net/sockets/socket_handler.h"

namespace http {

class session {
public:
  explicit session(quelm::application* app = nullptr) : handler(app) {}

  sockets::socket_handler handler;
  smart_pointer<sockets::http_client_socket> socket;
};

}  // namespace http
