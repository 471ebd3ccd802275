// gzip decompression over zlib's inflate.
#include "streams/compress/uncompress_gz.h"

#include <zlib.h>

#include <vector>

#include "streams/istream.h"
#include "streams/ostream.h"

uncompress_gz::uncompress_gz(quelm::application* app) : object(app) {}

bool uncompress_gz::transfer(file::ostream& out, file::istream& in) {
  // Fixed sizes: the input's length is not asked, so sources that cannot tell it work too.
  std::vector<Bytef> input(0x1000);
  std::vector<Bytef> output(0x8000);
  z_stream stream{};
  if (inflateInit2(&stream, 31) != Z_OK) return false;
  bool complete = false;
  try {
    // Output still pending in the inflater: go on without new input.
    bool pending = false;
    for (;;) {
      if (stream.avail_in == 0 && !pending) {
        stream.avail_in = in.read(input.data(), static_cast<memsize>(input.size()));
        stream.next_in = input.data();
        if (stream.avail_in == 0) break;
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      const auto produced = static_cast<memsize>(output.size() - stream.avail_out);
      if (produced != 0) out.write(output.data(), produced);
      pending = stream.avail_out == 0;
      if (result == Z_STREAM_END) {
        complete = true;
        pending = false;
        if (stream.avail_in == 0) {
          stream.avail_in = in.read(input.data(), static_cast<memsize>(input.size()));
          stream.next_in = input.data();
        }
        if (stream.avail_in == 0) break;
        // Another member follows, as gzip writes for concatenated files.
        complete = false;
        inflateReset(&stream);
        continue;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) break;
    }
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  inflateEnd(&stream);
  return complete;
}
