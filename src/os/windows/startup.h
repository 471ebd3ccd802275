// The Windows layer's once-per-process start and end: sockets and the drawing library come up
// with the framework module and go down with it, by one guarded path however many callers ask.
#pragma once

#include "platform/winsock/winsock.h"

namespace windows {

// Puts the framework's pure-call handler in force for the process; true.
bool initialize_entry_points();
// Sockets 1.1, then the drawing library with its notification hook; false (after the message
// box of the failing step, captioned "Gdiplus Failure", through the framework's message-box hook
// when one is set) when one fails, with what was started given back.
bool node_quelm_pre_init();
// Unhooks and shuts the drawing library down, then the sockets: once per start, whoever calls
// it (the module's end or an explicit caller). True.
bool terminate_platform();
// Whether the platform is started (between a successful start and its termination).
bool platform_started();
// How many times the platform has been shut down in this process.
int platform_shutdown_count();
// A copy of the sockets start-up data.
WSADATA get_winsock_data();

}  // namespace windows
