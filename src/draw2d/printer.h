// quelm::printer: what a drawing back end's printer offers the framework.
#pragma once

#include "object_model/object.h"

namespace draw2d {
class graphics;
}

namespace quelm {

class printer : virtual public ::object {
public:
  virtual bool open(const char* name) = 0;
  // A drawing context on the printer; the caller owns it. Null when none can be made.
  virtual draw2d::graphics* create_graphics() = 0;
  virtual bool is_opened() = 0;
  virtual bool close() = 0;
};

}  // namespace quelm
