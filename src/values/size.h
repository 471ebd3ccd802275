// The extents size, size64 and sized; they are defined with the points they combine with.
#pragma once

#include "values/point.h"
