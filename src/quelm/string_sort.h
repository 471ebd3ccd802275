// Sorting a string array with a companion array of integers that moves along with it.
#pragma once

#include "containers/numeric_array.h"
#include "containers/string_array.h"

namespace quelm {

// Sorts the names ascending by unsigned bytes (no case folding, no locale) and applies every
// exchange to the companion too, so element k of the companion stays with name k. The companion
// must have at least as many elements as there are names. The framework's quick sort
// (sorting::quick_sort: iterative, bounded to n log n steps): not stable.
void quick_sort(string_array<>& names, numeric_array<int>& companion);

}  // namespace quelm
