// The object the sockets department makes at start-up for TLS; OpenSSL initialises itself, so
// it only traces that TLS is available.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace sockets {

class SSLInitializer : public ::object {
public:
  explicit SSLInitializer(quelm::application* app);
  ~SSLInitializer() override;

  string m_text;
  int m_value = 1024;
};

}  // namespace sockets
