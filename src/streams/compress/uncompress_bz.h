// uncompress_bz: bzip2 decompression from an input stream into an output stream.
#pragma once

#include "object_model/object.h"

namespace file {
class ostream;
class istream;
}  // namespace file

class uncompress_bz : virtual public object {
public:
  explicit uncompress_bz(quelm::application* app);

  // Every bzip2 stream of the input in turn; true only when the input ended right after a
  // complete stream (corrupt or truncated input is false).
  bool transfer(file::ostream& out, file::istream& in);
};
