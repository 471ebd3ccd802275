// The SIP server thread.
#include "net/sip/sip_server.h"

namespace sockets {

sip_server::sip_server(quelm::application* app) : ::object(app), ::thread(app) {}

int32 sip_server::run() { return 0; }

}  // namespace sockets
