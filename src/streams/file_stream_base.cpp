// Opening a file stream by path.
#include "streams/file_stream_base.h"

#include "filesystem/file_system.h"
#include "streams/file.h"
#include "streams/file_helpers.h"

namespace file {

// Turns a path into the stream's file, dropping the old one first. Whatever the opening throws is
// caught and leaves no file, so callers test the fail bit instead of catching exceptions.
void file_stream_base::open(const path& p, open_flags flags, quelm::application* app) {
  set_file(nullptr);
  try {
    const open_flags all = flags | open_read | direction_flags();
    smart_pointer<file> opened;
    if (app != nullptr) {
      system files(app);
      opened = files.get_file(p, all, app);
    } else {
      opened = open_file(app, p.str(), all);
    }
    set_file(opened.get());
  } catch (...) {
    set_file(nullptr);
  }
  if (get_file() == nullptr) m_state |= state_fail;
}

}  // namespace file
