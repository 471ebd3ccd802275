// Making the engine's department without naming its class: the class carries the namespace's own
// name and would hide the namespace from every file that sees it.
#pragma once

#include "containers/smart_pointer.h"
#include "quelm/application.h"

namespace hilite {

// Connected to the application and initialised; null when its initialisation fails.
smart_pointer<quelm::department> make_department(quelm::application* app);

}  // namespace hilite
