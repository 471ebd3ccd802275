// Whether running processes have a module loaded, by the module's file name (without folders):
// one that ends with one of the endings or equals one of the names, both without regard to case.
#pragma once

#include <functional>

#include "containers/string_array.h"

namespace quelm {

bool process_has_module_named(uint32 process_id, const string_array<>& endings, const string_array<>& names);
// Any running process that process_has_module_named holds for; false when both lists are empty.
bool any_process_has_module(const string_array<>& endings, const string_array<>& names);
// The negation of process_has_module_named with the lists bound, as a filter of process ids.
std::function<bool(uint32)> process_lacks_module(const string_array<>& endings, const string_array<>& names);

}  // namespace quelm
