// The process's standard output as the console's stand-in: whole writes to descriptor 1, and
// whether it is a terminal (where the console's control sequences mean something).
#pragma once

#include <cstddef>

namespace platform {

// Writes every byte to the standard output, resuming after interruptions and short writes;
// false when the output refuses them.
bool write_standard_output(const void* data, std::size_t count);
bool standard_output_is_terminal();

}  // namespace platform
