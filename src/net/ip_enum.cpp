// The address enumerator's interface.
#include "net/ip_enum.h"

#include "object_model/exception/exception.h"

namespace net {

int32 ip_enum::enumerate(array<address>&) { throw interface_only_exception(get_app()); }

}  // namespace net
