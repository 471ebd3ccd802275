// compress_gz: gzip compression (RFC 1952) from an input stream into an output stream.
#pragma once

#include "object_model/object.h"

namespace file {
class ostream;
class istream;
}  // namespace file

class compress_gz : virtual public object {
public:
  // Levels 0 (stored) to 9; -1 is zlib's default (6), others are clamped to 0..9.
  compress_gz(quelm::application* app, int level);

  // Everything the input gives, as one gzip member; true when the stream was finished whole.
  bool transfer(file::ostream& out, file::istream& in);

  int get_level() const { return m_level; }

private:
  int m_level;
};
