// The clock of string_timeout.
#include "containers/string_timeout.h"

#include "platform/kernel/kernel.h"

// Divides the performance counter by 1000000 first, then keeps the quotient's low 32 bits.
uint32 monotonic_milliseconds32() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<uint32>(static_cast<uint64>(count.QuadPart / 1000000));
}
