// bzip2 compression.
#include "streams/compress/compress_bz.h"

#include <bzlib.h>

#include <algorithm>
#include <vector>

#include "streams/istream.h"
#include "streams/ostream.h"

// Pulls input in 64 KiB blocks, feeds it to libbzip2 and writes out whatever each call produces,
// up to 1 MiB at a time. The settings are stored as given and clamped only when a transfer starts,
// so the getters can return values outside the ranges. No codec state outlives a transfer.
compress_bz::compress_bz(int block_size, int verbosity, int work_factor)
    : m_block_size(block_size), m_verbosity(verbosity), m_work_factor(work_factor) {}

bool compress_bz::transfer(file::ostream& out, file::istream& in) {
  std::vector<char> input(0x10000);
  std::vector<char> output(0x100000);
  bz_stream stream{};
  // A block size of 12 runs as 9 and 0 as 1; a work factor of 0 selects libbzip2's own default.
  if (BZ2_bzCompressInit(&stream, std::clamp(m_block_size, 1, 9), std::clamp(m_verbosity, 0, 4), std::clamp(m_work_factor, 0, 250)) != BZ_OK) {
    return false;
  }
  int result = BZ_OK;
  try {
    int action = BZ_RUN;
    for (;;) {
      if (stream.avail_in == 0 && action == BZ_RUN) {
        stream.avail_in = in.read(input.data(), static_cast<memsize>(input.size()));
        stream.next_in = input.data();
        // An empty read is the end of input. From then on the action stays BZ_FINISH and nothing
        // more is read, as libbzip2 requires; empty input still gives a valid, empty stream.
        if (stream.avail_in == 0) action = BZ_FINISH;
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<unsigned>(output.size());
      result = BZ2_bzCompress(&stream, action);
      const auto produced = static_cast<memsize>(output.size() - stream.avail_out);
      if (produced != 0) out.write(output.data(), produced);
      if (result == BZ_STREAM_END) break;
      // BZ_RUN_OK and BZ_FINISH_OK both mean that more calls are needed; another code ends the
      // loop and makes the result false.
      if (result != BZ_RUN_OK && result != BZ_FINISH_OK) break;
    }
  } catch (...) {
    BZ2_bzCompressEnd(&stream);
    throw;
  }
  BZ2_bzCompressEnd(&stream);
  return result == BZ_STREAM_END;
}
