// quelm::printer: what a drawing back end's printer offers the framework.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace draw2d {
class graphics;
}

namespace quelm {

// The base answers as a printer that cannot be opened: a drawing back end implements it.
class printer : virtual public ::object {
public:
  virtual bool open(const char* printer_name) {
    (void)printer_name;
    return false;
  }
  // A drawing context on the printer; the caller owns it. Null when none can be made.
  virtual draw2d::graphics* create_graphics() { return nullptr; }
  virtual bool is_opened() { return false; }
  virtual bool close() { return true; }

  string name;
};

}  // namespace quelm
