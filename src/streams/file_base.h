// file::file_base: direct access to the bytes of a file that lives in memory. Files that do
// not answer null and 0.
#pragma once

#include "streams/seekable.h"

namespace file {

class file_base : virtual public seekable, virtual public writer_flush {
public:
  file_base() = default;
  ~file_base() override = default;

  // Calls the non-const form.
  virtual const byte* get_memory_data() const;
  virtual byte* get_memory_data();
  virtual memsize get_memory_size() const;
  virtual bool set_memory_size(memsize size);
  // set_memory_size(size + delta); false when the sum leaves the 32-bit range.
  virtual bool grow_memory_size(int64 delta);
};

}  // namespace file
