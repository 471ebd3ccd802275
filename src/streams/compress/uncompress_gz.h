// uncompress_gz: gzip decompression from an input stream into an output stream.
#pragma once

#include "object_model/object.h"

namespace file {
class ostream;
class istream;
}  // namespace file

class uncompress_gz : virtual public object {
public:
  explicit uncompress_gz(quelm::application* app);

  // Every gzip member of the input, one after another; true only when the input ended right
  // after a complete member. Corrupt or truncated input is false (what was decompressed before
  // the damage has been written).
  bool transfer(file::ostream& out, file::istream& in);
};
