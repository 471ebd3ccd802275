// compress_bz: bzip2 compression from an input stream into an output stream.
#pragma once

#include "object_model/object.h"

namespace file {
class ostream;
class istream;
}  // namespace file

class compress_bz : virtual public object {
public:
  // Block size in 100 000-byte units (1..9), verbosity (0..4), work factor (0..250): clamped.
  compress_bz(int block_size, int verbosity, int work_factor);

  // True when the bzip2 stream was finished whole.
  virtual bool transfer(file::ostream& out, file::istream& in);

  int get_block_size() const { return m_block_size; }
  int get_verbosity() const { return m_verbosity; }
  int get_work_factor() const { return m_work_factor; }

private:
  int m_block_size;
  int m_verbosity;
  int m_work_factor;
};
