// What an archive's central directory says of an entry's bytes: sizes, checksum, date, method and
// flags, as the directory walk and an open entry both keep them.
#pragma once

#include "object_model/types.h"

struct unz_file_info64_s;

namespace zip {

struct entry_info {
  uint64 compressed_size = 0;
  uint64 uncompressed_size = 0;
  uint32 crc = 0;
  uint32 dos_date = 0;
  uint32 method = 0;
  uint32 flag = 0;
};

// The same of minizip's record of the entry.
entry_info entry_info_of(const unz_file_info64_s& info);

}  // namespace zip
