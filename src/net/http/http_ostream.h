// The writer through which requests and responses build their bodies: a text stream over the body
// file that also takes whole readers and memory blocks.
#pragma once

#include <memory>

#include "streams/plain_text_ostream.h"

class memory;

namespace file {
class reader;
}

namespace http {

// The text stream is made at the first write: most messages never write through it (a server's
// answers and a client's requests fill their bodies directly), and every connection holds two.
class ostream {
public:
  explicit ostream(::file::file* target) : m_target(target) {}
  ostream(const ostream&) = delete;
  ostream& operator=(const ostream&) = delete;

  // Everything the reader gives, through one 1 MiB buffer.
  ostream& operator<<(::file::reader& source);
  ostream& operator<<(const ::memory& block);
  void write_text(const string& text_value) { text().write_text(text_value); }
  void write(const void* data, memsize count) { text().write(data, count); }

  // The text stream over the target, for every other typed write.
  ::file::plain_text_ostream& text();

private:
  ::file::file* m_target;
  std::unique_ptr<::file::plain_text_ostream> m_text;
};

}  // namespace http
