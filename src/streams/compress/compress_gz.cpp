// gzip compression over zlib's deflate.
#include "streams/compress/compress_gz.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "streams/istream.h"
#include "streams/ostream.h"

// Deflates an input stream in 64 KiB reads and writes the result in pieces of up to 256 KiB. The
// level is kept as given and mapped to zlib's range only inside the transfer, which sets up and
// tears down its own zlib state, so one object can run several transfers in turn.
compress_gz::compress_gz(quelm::application* app, int level) : object(app), m_level(level) {}

bool compress_gz::transfer(file::ostream& out, file::istream& in) {
  // The default, -1, is tested before the clamp, which would otherwise turn it into 0, stored
  // without compression. So -1 gives 6, -5 gives 0 and 12 gives 9.
  const int level = m_level == Z_DEFAULT_COMPRESSION ? 6 : std::clamp(m_level, 0, 9);
  std::vector<Bytef> input(0x10000);
  std::vector<Bytef> output(0x40000);
  z_stream stream{};
  // Window bits 15 + 16: the gzip header and trailer.
  if (deflateInit2(&stream, level, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  int result = Z_OK;
  try {
    int flush = Z_NO_FLUSH;
    stream.avail_in = in.read(input.data(), static_cast<memsize>(input.size()));
    stream.next_in = input.data();
    // Empty input goes straight to Z_FINISH and still yields a header and trailer.
    if (stream.avail_in == 0) flush = Z_FINISH;
    for (;;) {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      result = deflate(&stream, flush);
      const auto produced = static_cast<memsize>(output.size() - stream.avail_out);
      if (produced != 0) out.write(output.data(), produced);
      // Z_BUF_ERROR only says that this call could make no progress, as when the previous one
      // filled the output exactly; the loop goes on to read more.
      if (result != Z_OK && result != Z_BUF_ERROR) break;
      // New input is read only when deflate left room in the output, since a full buffer may mean
      // that more output is waiting.
      if (stream.avail_out != 0 && stream.avail_in == 0 && flush == Z_NO_FLUSH) {
        stream.avail_in = in.read(input.data(), static_cast<memsize>(input.size()));
        stream.next_in = input.data();
        if (stream.avail_in == 0) flush = Z_FINISH;
      }
    }
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  const int ended = deflateEnd(&stream);
  return result == Z_STREAM_END && ended == Z_OK;
}
