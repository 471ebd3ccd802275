// The framework's fixed-width integer names, its text count type and forward declarations
// of the classes that nearly every header mentions.
#pragma once

#include <cstddef>
#include <cstdint>

using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using byte = std::uint8_t;

// Count and index of the text operations: signed 32-bit; -1 means "not found" in results
// and "to the end" in counts.
using strsize = std::int32_t;

class object;
class string;
class id;
class dump_context;
class property_set;
class mutex;

namespace quelm {
class application;
class system;
}  // namespace quelm
