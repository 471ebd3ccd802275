// The enumerator of the machine's own network addresses.
#pragma once

#include "containers/array.h"
#include "net/address.h"
#include "object_model/object.h"

namespace net {

class ip_enum : virtual public object {
 public:
  explicit ip_enum(quelm::application* app = nullptr) : object(app) {}
  // Appends the machine's addresses and answers the array's count; the base raises
  // interface_only_exception.
  virtual int32 enumerate(array<address>& addresses);
};

}  // namespace net
