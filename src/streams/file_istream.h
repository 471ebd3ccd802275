// file::file_istream: the typed istream over a file it opens from a path.
#pragma once

#include "streams/file_stream_base.h"
#include "streams/istream.h"

namespace file {

class file_istream : virtual public file_stream_base, virtual public istream {
public:
  // A text converts to the path (canonical form) it names.
  file_istream(const path& p, open_flags flags, quelm::application* app = nullptr);
  explicit file_istream(file* target);
  file_istream(const file_istream& source);
  ~file_istream() override;

protected:
  open_flags direction_flags() const override { return 0; }
};

}  // namespace file
