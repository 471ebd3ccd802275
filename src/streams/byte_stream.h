// The binary serialisation streams: file::byte_ostream, file::byte_istream, file::byte_stream
// and file::byte_stream_memory_file. One compact little-endian format, no header or padding:
// integers of 16 to 64 bits as a variable-length number (a header byte with the magnitude's
// byte count in bits 0-5 and the sign in bit 6, then the magnitude, least significant first),
// floating values and geometry raw, strings behind a length prefix.
#pragma once

#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/stream.h"

namespace file {

class byte_stream : virtual public byte_ostream, virtual public byte_istream, virtual public stream {
public:
  byte_stream();
  explicit byte_stream(file* target);
  byte_stream(const byte_stream& source);
  byte_stream& operator=(const byte_stream& source);
  ~byte_stream() override;

  using byte_istream::read;
  using byte_ostream::write;
  using stream::has_file;
  using stream::is_null;

  // Lets the file go first, so the flush that follows finds none.
  void close() override;
  filesize get_position() override;
  // The memory of the file.
  byte* get_memory_data() override;
  memsize get_memory_size() const override;
  bool set_memory_size(memsize size) override;
  bool grow_memory_size(int64 delta) override;
};

}  // namespace file

// The memory-file form comes with the stream for the callers that include only this header.
#include "streams/byte_stream_memory_file.h"
