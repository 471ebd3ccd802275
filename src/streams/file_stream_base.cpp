// Opening a file stream by path.
#include "streams/file_stream_base.h"

#include "streams/file.h"
#include "streams/file_helpers.h"

namespace file {

void file_stream_base::open(const char* path, open_flags flags, quelm::application* app) {
  set_file(nullptr);
  try {
    smart_pointer<file> opened = open_file(app, path != nullptr ? path : "", flags | open_read | direction_flags());
    set_file(opened.get());
  } catch (...) {
    set_file(nullptr);
  }
  if (get_file() == nullptr) m_state |= state_fail;
}

}  // namespace file
