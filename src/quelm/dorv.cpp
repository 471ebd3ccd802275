// The framework module's start and stop.
#include "quelm/dorv.h"

#include "object_model/module.h"
#include "platform/user/window.h"

namespace dorv {

bool init_dorv() {
  if (module_init()) return true;
  MessageBoxA(nullptr, "Failure to initialize FreeImage (::dorv::init_dorv)", "FreeImage_Initialise failure",
              MB_ICONWARNING);
  return false;
}

void term_dorv() { module_term(); }

}  // namespace dorv
