// The point and rectangle values used by the point arrays; they live with the other values.
#pragma once

#include "values/point.h"
#include "values/rect.h"
