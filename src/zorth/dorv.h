// The framework module's reference-counted start and stop for a program that embeds it (the top
// layer's module initialiser): the lowest layer's module, the imaging library, the module mutex
// and the system factory that makes second-layer systems.
#pragma once

class mutex;

namespace dorv {

// Every call starts (or counts one more user of) the lowest layer's module; the first also
// starts the imaging library, makes the module mutex and installs the second layer's system
// factory. False, after a warning message box, when a start failed; nothing stays started then.
bool init_dorv();
// One call per successful init_dorv: the last stops the imaging library and, with the lowest
// layer's module, the framework. Calls beyond the starts do nothing.
bool term_dorv();

// The module's user count (0 when not started).
int dorv_user_count();
// The process-wide module mutex: set from the first start to the last stop.
::mutex* get_module_mutex();

// The imaging library's start and stop, replaceable for a program (and its tests) that brings
// another; the defaults (and null) are FreeImage's, visual::freeimage_start and freeimage_stop.
using imaging_init_function = bool (*)();
using imaging_term_function = void (*)();
void set_imaging_hooks(imaging_init_function init, imaging_term_function term);

}  // namespace dorv
