// The random source of the saver's spawning and flight rules: the application's math department.
#pragma once

#include "values/math.h"

namespace quelm {
class application;
}  // namespace quelm

// The math department of the application's system; a process-wide one when the application has
// no system (objects made without one).
::math::math& saver_math(quelm::application* owner);
