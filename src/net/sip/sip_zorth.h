// The common mark of the SIP client sockets and the SIP server.
#pragma once

#include "object_model/object.h"

namespace sockets {

class sip_zorth : virtual public ::object {
public:
  sip_zorth() = default;
};

}  // namespace sockets
