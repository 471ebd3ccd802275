// file::plain_text_stream: both plain-text sides over one file.
#pragma once

#include "streams/plain_text_istream.h"
#include "streams/plain_text_ostream.h"
#include "streams/stream.h"

namespace file {

class plain_text_stream : virtual public plain_text_ostream, virtual public plain_text_istream, virtual public stream {
public:
  plain_text_stream();
  explicit plain_text_stream(file* target);
  ~plain_text_stream() override;

  using plain_text_istream::read;
  using plain_text_ostream::write;

  bool is_null() override;
  bool has_file() override;
  // Releases the file, then flushes (which then finds none).
  void close() override;
};

}  // namespace file
