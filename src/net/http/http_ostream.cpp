// Whole sources inserted into a body with constant memory.
#include "net/http/http_ostream.h"

#include <memory>
#include <new>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/file.h"

namespace http {

::file::plain_text_ostream& ostream::text() {
  // Made on first use and kept, so every later write goes through the same stream over the target.
  if (m_text == nullptr) m_text = std::make_unique<::file::plain_text_ostream>(m_target);
  return *m_text;
}

ostream& ostream::operator<<(::file::reader& source) {
  constexpr memsize transfer = 1 << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[transfer]);
  if (buffer == nullptr) throw memory_exception();
  for (;;) {
    const memsize n = source.read(buffer.get(), transfer);
    // Only a read of zero ends the copy; a short read is written as it is and the loop goes on.
    if (n == 0) break;
    write(buffer.get(), n);
  }
  return *this;
}

ostream& ostream::operator<<(const ::memory& block) {
  // An empty block returns before write, so it does not bring the text stream into being.
  if (block.get_data() != nullptr && block.get_size() > 0) write(block.get_data(), block.get_size());
  return *this;
}

}  // namespace http
