// The waits of the tests: one that never blocks, and the most a test waits for something that
// should happen at once (long enough for a loaded machine under the sanitizers).
#pragma once

#include "values/datetime.h"

inline const duration no_wait(int64{0}, int64{0});
inline const duration bound = duration::milliseconds(10000);
