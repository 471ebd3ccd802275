// file::reader: byte input, pattern search and the hand-over of the rest of a reader to a
// writer; file::read_exactly and its result adapters.
#pragma once

#include "streams/file_base.h"

namespace file {

class writer;

class reader : virtual public file_base {
public:
  reader() = default;
  ~reader() override = default;

  // Bytes read, 0 at the end; interface_only_exception here.
  virtual memsize read(void* data, memsize count);
  // Offset of the pattern from the current position; simple_exception when it is not found
  // before the end or the limit (the offset the window may start at).
  virtual filesize find(const void* pattern, memsize length, const filesize* limit = nullptr);
  // Copies the rest of this reader into the target at the target's position; a target that
  // lives in memory gets the bytes inserted, not written over. Returns the bytes handed over.
  virtual memsize transfer_to(writer& target, memsize chunk = 0x2000);
};

// HRESULT-style results of the adapters.
inline constexpr int32 read_ok = 0;
inline constexpr int32 read_failed = static_cast<int32>(0x80004005u);  // E_FAIL

// Reads until count bytes came or a read returns 0; count receives what came. 0, or
// read_failed when a read throws.
int32 read_exactly(reader& source, void* data, memsize& count);
// read_failed also when fewer bytes than asked came back.
int32 read_exactly_all(reader& source, void* data, memsize count);
// 1 when fewer bytes than asked came back.
int32 read_exactly_short_one(reader& source, void* data, memsize count);

}  // namespace file
