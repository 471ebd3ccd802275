// file::file_stream_base: the one operation of the file streams that turns a path into the
// stream's file.
#pragma once

#include "filesystem/path.h"
#include "streams/stream_base.h"

namespace file {

class file_stream_base : virtual public stream_base {
public:
  file_stream_base() = default;
  ~file_stream_base() override = default;

  // Drops the current file, then opens the path with the flags plus open_read (plus what the
  // stream's direction needs): through the file service when there is an application (archive
  // entries too), as a local file when there is none. No file and the fail bit when it cannot.
  // Never throws.
  virtual void open(const path& p, open_flags flags, quelm::application* app);

protected:
  // What the direction adds to every open: open_write for output streams.
  virtual open_flags direction_flags() const { return 0; }
};

}  // namespace file
