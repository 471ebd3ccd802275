// file::file_stream: both typed sides over one file it opens from a path, read and write.
#pragma once

#include "streams/file_istream.h"
#include "streams/file_ostream.h"
#include "streams/stream.h"

namespace file {

class file_stream : virtual public stream, virtual public file_ostream, virtual public file_istream {
public:
  // A text converts to the path (canonical form) it names.
  file_stream(const path& p, open_flags flags, quelm::application* app = nullptr);
  explicit file_stream(file* target);
  file_stream(const file_stream& source);
  ~file_stream() override;

  using stream::read;
  using stream::write;
  using stream::is_null;
  using stream::has_file;
  void close() override { stream::close(); }

protected:
  open_flags direction_flags() const override { return open_write; }
};

}  // namespace file
