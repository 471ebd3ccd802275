// The Windows back end's factory exchanges: constructing one registers this platform's classes
// under their interfaces in the factory of the application's system. The lowest layer's exchange
// serves every system; the second layer's adds its own file services and the network and crypto
// classes. An exchange lives for one statement.
#pragma once

#include "object_model/object.h"

namespace quelm::windows {

class factory_exchange : virtual public ::object {
public:
  explicit factory_exchange(quelm::application* app);
  ~factory_exchange() override;
};

}  // namespace quelm::windows

namespace windows {

class factory_exchange : virtual public ::object {
public:
  explicit factory_exchange(quelm::application* app);
  ~factory_exchange() override;
};

}  // namespace windows
