// Sorting a string array with a companion array of integers that moves along with it.
#pragma once

#include "containers/numeric_array.h"
#include "containers/string_array.h"

namespace quelm {

// Sorts the names ascending by unsigned bytes (no case folding, no locale) and applies every
// exchange to the companion too, so element k of the companion stays with name k. The companion
// must have at least as many elements as there are names. Iterative, with the pending ranges on
// explicit stacks (the smaller side first, so the stacks stay logarithmic), and a median-of-three
// pivot with a partition that splits runs of equal names evenly: sorted, reversed or all-equal
// input takes n log n steps. Not stable.
void quick_sort(string_array<>& names, numeric_array<int>& companion);

}  // namespace quelm
