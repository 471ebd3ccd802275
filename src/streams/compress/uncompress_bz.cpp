// bzip2 decompression.
#include "streams/compress/uncompress_bz.h"

#include <bzlib.h>

#include <vector>

#include "streams/istream.h"
#include "streams/ostream.h"

// Decompresses 8 KiB reads into pieces of up to 256 KiB and restarts the decoder whenever more
// input follows a finished stream. Output is written as it appears, so a false result may come
// after data has been delivered.
uncompress_bz::uncompress_bz(quelm::application* app) : object(app) {}

bool uncompress_bz::transfer(file::ostream& out, file::istream& in) {
  std::vector<char> input(0x2000);
  std::vector<char> output(0x40000);
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
  bool complete = false;
  try {
    bool pending = false;
    for (;;) {
      if (stream.avail_in == 0 && !pending) {
        stream.avail_in = in.read(input.data(), static_cast<memsize>(input.size()));
        stream.next_in = input.data();
        // Input that ends here stopped inside a stream, so complete is still false.
        if (stream.avail_in == 0) break;
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<unsigned>(output.size());
      const int result = BZ2_bzDecompress(&stream);
      const auto produced = static_cast<memsize>(output.size() - stream.avail_out);
      if (produced != 0) out.write(output.data(), produced);
      // A full output buffer may hide more decoded data, so the next round calls the decoder again
      // before reading.
      pending = stream.avail_out == 0;
      if (result == BZ_STREAM_END) {
        complete = true;
        // One more read tells the real end of input from a following stream that starts in the
        // next block.
        if (stream.avail_in == 0) {
          stream.avail_in = in.read(input.data(), static_cast<memsize>(input.size()));
          stream.next_in = input.data();
        }
        if (stream.avail_in == 0) break;
        // bzip2 writes concatenated files as one stream after another.
        complete = false;
        pending = false;
        // The unread bytes are remembered because resetting the structure clears its pointers. If
        // 8192 bytes were read and the stream ended after 5000, the next one starts with the
        // remaining 3192. Trailing bytes that are not bzip2 data fail there, and the result is
        // false.
        char* rest = stream.next_in;
        const unsigned rest_count = stream.avail_in;
        BZ2_bzDecompressEnd(&stream);
        stream = bz_stream{};
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
        stream.next_in = rest;
        stream.avail_in = rest_count;
        continue;
      }
      if (result != BZ_OK) break;
    }
  } catch (...) {
    BZ2_bzDecompressEnd(&stream);
    throw;
  }
  BZ2_bzDecompressEnd(&stream);
  return complete;
}
