// read_resource_as_string: the bytes of a resource of the program's own table as a string.
#pragma once

#include "object_model/types.h"
#include "text/string.h"

// Exactly the resource's bytes (zero bytes included); empty when the resource is missing or
// cannot be loaded.
string read_resource_as_string(uint32 resource_id, const char* resource_type);
