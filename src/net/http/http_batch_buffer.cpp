// Opening a web-backed file.
#include "net/http/http_batch_buffer.h"

namespace sockets {

result_pointer http_batch_buffer::open(const string& path, ::file::open_flags flags) {
  file_path = path;
  open_flags = flags;
  if ((flags & ::file::open_read) != 0) load();
  return {};
}

}  // namespace sockets
