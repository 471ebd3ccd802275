// Integer edit fields: the owner's properties "natural", "m_iMin" and "m_iMax" restrict what
// the user may enter.
#pragma once

#include "containers/string_array.h"
#include "object_model/object.h"
#include "values/var.h"

namespace user {

// The messages to show for the entered value, in the order natural, minimum, maximum; empty when
// the value passes. A property counts when it exists with a value ("natural" whatever the value).
string_array<string> validate_integer_input(::object& owner, const var& value);

}  // namespace user
