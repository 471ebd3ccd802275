// The base of the framework's web-backed files: opening one for reading fetches its content
// (load), and the derived file stores it back (save); both go over HTTP in the derived class.
#pragma once

#include "object_model/exception/result.h"
#include "streams/binary_file.h"

namespace sockets {

class http_batch_buffer : virtual public ::file::binary_file {
public:
  explicit http_batch_buffer(quelm::application* app = nullptr) : ::object(app), ::file::file(app) {}
  ~http_batch_buffer() override = default;

  // Keeps the path and the flags; with the read flag the content is loaded. It always succeeds:
  // what the load found is what the file then holds.
  result_pointer open(const string& path, ::file::open_flags flags) override;

  virtual void load() = 0;
  virtual void save() = 0;

  string file_path;
  ::file::open_flags open_flags = 0;
};

}  // namespace sockets
