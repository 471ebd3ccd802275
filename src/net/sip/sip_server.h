// The thread kept for a SIP server; it serves nothing yet, so its run ends at once.
#pragma once

#include "multithreading/thread.h"
#include "net/sip/sip_zorth.h"
#include "text/string.h"

namespace sockets {

class sip_server : virtual public ::thread, virtual public sip_zorth {
public:
  explicit sip_server(quelm::application* app);

  int32 run() override;

  string m_name;
};

}  // namespace sockets
