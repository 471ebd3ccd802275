// The failure of a transfer socket's blocking operation or of an address query.
#pragma once

#include "object_model/exception/exception.h"

namespace sockets {

class transfer_socket_exception : virtual public simple_exception {
public:
  transfer_socket_exception(quelm::application* app, const char* operation)
      : object(app), simple_exception(app, operation) {}
};

}  // namespace sockets
