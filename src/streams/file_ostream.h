// file::file_ostream: the typed ostream over a file it opens from a path (always with write access).
#pragma once

#include "streams/file_stream_base.h"
#include "streams/ostream.h"

namespace file {

class file_ostream : virtual public file_stream_base, virtual public ostream {
public:
  // A text converts to the path (canonical form) it names.
  file_ostream(const path& p, open_flags flags, quelm::application* app = nullptr);
  explicit file_ostream(file* target);
  file_ostream(const file_ostream& source);
  ~file_ostream() override;

protected:
  open_flags direction_flags() const override { return open_write; }
};

}  // namespace file
