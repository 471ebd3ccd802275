// Object names in the UTF-16 form the kernel calls take.
#pragma once

#include <string>

namespace sync_detail {
// Empty for a null name.
std::u16string wide_name(const char* name);
}  // namespace sync_detail
