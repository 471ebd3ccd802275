// file::stream: an output and an input side over one file, one state word and one text-format
// word.
#pragma once

#include "streams/istream.h"
#include "streams/ostream.h"

namespace file {

class stream : virtual public ostream, virtual public istream {
public:
  stream();
  explicit stream(file* target);
  stream(const stream& source);
  stream& operator=(const stream& source);
  ~stream() override;

  using istream::read;
  using ostream::write;

  // Both sides have no file / either has one (they share it).
  bool is_null() override;
  bool has_file() override;
  // Releases the file, then flushes (which then finds no file).
  void close() override;
};

}  // namespace file
