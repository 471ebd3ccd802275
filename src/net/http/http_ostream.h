// The writer through which requests and responses build their bodies: a text stream over the body
// file that also takes whole readers and memory blocks.
#pragma once

#include "streams/plain_text_ostream.h"

class memory;

namespace file {
class reader;
}

namespace http {

class ostream : public ::file::plain_text_ostream {
public:
  explicit ostream(::file::file* target);

  // Everything the reader gives, through one 1 MiB buffer.
  ostream& operator<<(::file::reader& source);
  ostream& operator<<(const ::memory& block);
};

}  // namespace http
