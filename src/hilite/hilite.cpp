// The engine's department, made and initialised for the engine's application.
#include "hilite/hilite.h"

#include "hilite/make_department.h"

namespace hilite {

smart_pointer<quelm::department> make_department(quelm::application* app) {
  smart_pointer<quelm::department> made(adopt_new(new hilite(app)));
  made->connect_to(app);
  if (!made->initialize()) return nullptr;
  return made;
}

}  // namespace hilite
