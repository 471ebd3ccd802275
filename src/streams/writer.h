// file::writer: byte output and the copy of a reader's bytes into this writer.
#pragma once

#include "streams/file_base.h"

namespace file {

class reader;

class writer : virtual public file_base {
public:
  writer() = default;
  ~writer() override = default;

  // interface_only_exception here; concrete files implement the two-argument write.
  virtual void write_counted(const void* data, memsize count, memsize* written);
  // write_counted with a scratch count.
  virtual void write(const void* data, memsize count);
  // Copies the source from its position to its end (in one write when it lives in memory; its
  // position then stays). A failing read or write ends the copy with its exception.
  virtual void transfer_from(reader& source, memsize chunk = 0x8000);
  // Rewinds the source first.
  virtual void transfer_all_from(reader& source, memsize chunk = 0x8000);
  virtual void close();
};

// Writes through the writer's write: 0, or read_failed (E_FAIL) when the write throws.
int32 write_all(writer& target, const void* data, memsize count);

}  // namespace file
