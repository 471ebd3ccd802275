// The version block of an executable (the layout of a Windows version resource): its first
// translation and the FileVersion text of that translation's string table.
#pragma once

#include <cstddef>

#include "text/string.h"

namespace quelm {

// The FileVersion text for the first language and code page of "\VarFileInfo\Translation"; empty
// when the block has no translation table or no such text, or is damaged.
string read_file_version(const void* block, std::size_t size);

}  // namespace quelm
