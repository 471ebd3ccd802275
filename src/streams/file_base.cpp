// Memory access of files that live in memory; the neutral answers of all others.
#include "streams/file_base.h"

namespace file {

const byte* file_base::get_memory_data() const { return const_cast<file_base*>(this)->get_memory_data(); }

byte* file_base::get_memory_data() { return nullptr; }

memsize file_base::get_memory_size() const { return 0; }

bool file_base::set_memory_size(memsize) { return false; }

bool file_base::grow_memory_size(int64 delta) {
  const int64 wanted = static_cast<int64>(get_memory_size()) + delta;
  if (wanted < 0 || wanted > static_cast<int64>(UINT32_MAX)) return false;
  return set_memory_size(static_cast<memsize>(wanted));
}

}  // namespace file
