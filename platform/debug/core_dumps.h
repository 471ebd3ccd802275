// Crash dumps of this process only: the core size limit raised to what the user may have, the
// process made dumpable, and a crash that no fault translator takes written in a folder of the
// user's (mode 0700). Nothing machine-wide changes, so where the kernel sends cores (its
// core_pattern) still decides: a plain file name lands in that folder, a pipe goes to its helper.
#pragma once

namespace platform {

// Creates the folder (0700), keeps the newest `keep` files in it, and arms the above. False when
// the folder cannot be made or the limit cannot be raised.
bool enable_core_dumps(const char* folder, int keep);

}  // namespace platform
