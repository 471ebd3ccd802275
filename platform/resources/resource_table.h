// The form of the resource table that the build generates and links into the program.
#pragma once

#include <cstddef>

namespace platform {

struct resource_entry {
  const char* type_name;  // null when the type is a number
  unsigned type_id;
  const char* name;  // null when the id is a number
  unsigned id;
  unsigned language;  // 0 for a neutral resource
  const unsigned char* data;
  std::size_t size;
};

struct resource_table {
  const resource_entry* entries;
  std::size_t count;
};

// The table of the executable. The generated table defines it; a program linked without one
// gets an empty table.
const resource_table& linked_resources();

}  // namespace platform
