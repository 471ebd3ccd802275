// The failure of a transfer socket's blocking operation or of an address query: the operation's
// name and the Winsock code pending when it failed.
#pragma once

#include <cstdio>

#include "object_model/exception/exception.h"
#include "platform/winsock/winsock.h"

namespace sockets {

class transfer_socket_exception : virtual public simple_exception {
public:
  transfer_socket_exception(quelm::application* app, const char* operation)
      : object(app), simple_exception(app, operation), error_code(winsock::WSAGetLastError()), text(operation) {}

  // What Describe writes.
  virtual void GetDescription(string& out) const { Describe(out); }
  // "<text> error 0x<code in 8 hexadecimal digits>", or "<text> error" when the code is 0.
  virtual void Describe(string& out) const {
    char line[256];
    if (error_code != 0) {
      std::snprintf(line, sizeof line, "%s error 0x%08x", text.c_str(), static_cast<unsigned>(error_code));
    } else {
      std::snprintf(line, sizeof line, "%s error", text.c_str());
    }
    out = line;
  }

  int error_code;
  string text;
};

}  // namespace sockets
