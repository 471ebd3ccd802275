// The colouring engine's department of the framework: the engine attaches it to the application
// it is made for, as the framework's other services are attached.
#pragma once

#include "multithreading/signalizable.h"
#include "object_model/object.h"
#include "quelm/application.h"

namespace hilite {

class hilite : virtual public quelm::department, virtual public signalizable {
public:
  explicit hilite(quelm::application* app) : ::object(app), quelm::department(app) {}
  bool initialize() override { return true; }
};

}  // namespace hilite
