// The framework module's reference-counted start and stop for a program that embeds it.
#pragma once

namespace dorv {

// The first call starts the module (threads, the system set-up, imaging); later calls count
// users. False, after a warning message box, when the start failed.
bool init_dorv();
// The last user's call stops the module.
void term_dorv();

}  // namespace dorv
