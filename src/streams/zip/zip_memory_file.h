// zip::memory_file: a memory file that carries its own callback table, so minizip can use the
// memory file itself as its stream. Every memory-file operation is unchanged.
#pragma once

#include <memory>

#include "streams/memory_file.h"

namespace zip {

struct io_table;

class memory_file : virtual public ::memory_file {
public:
  explicit memory_file(quelm::application* app = nullptr);
  memory_file(quelm::application* app, const void* data, memsize count);
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;
  ~memory_file() override;

  // A minizip reader named "pad" over this file; null when the bytes are no archive.
  void* unz_open();
  // minizip's callback table over this file.
  void* get_callbacks() const;

private:
  static ::file::file* stream_of(void* context);
  std::unique_ptr<io_table> m_io;
};

}  // namespace zip
