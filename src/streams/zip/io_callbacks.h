// zip::io_table: the I/O callback table through which minizip reads and writes a framework
// file. Every byte of an archive passes through file::file's read, write, seek and position.
#pragma once

#include <minizip/ioapi.h>

class memory_file;

namespace file {
class file;
}

namespace zip {

struct io_table {
  // The open callback answers stream_of(context): the stream the owner uses at that moment.
  io_table(::file::file* (*stream_of)(void* context), void* context);
  io_table(const io_table&) = delete;
  io_table& operator=(const io_table&) = delete;

  zlib_filefunc64_def functions{};
  ::file::file* (*stream_of)(void*);
  void* context;

  // minizip reads the directory's records a few bytes at a time: such reads are served from a
  // read-ahead of the stream, larger ones go straight through. While it holds bytes the stream
  // stands at its end, and the position minizip sees is start + offset.
  // A memory file needs no copy ahead: as a view, the window is the file's whole memory (start
  // 0, offset the position minizip sees), every read copies from the memory as it is at that
  // moment, and the file itself stays where it stood until a settle puts it at the offset.
  struct read_ahead {
    void* stream = nullptr;
    unsigned long long start = 0;
    unsigned length = 0;
    unsigned offset = 0;
    bool active = false;
    bool view = false;
    ::memory_file* viewed = nullptr;
    unsigned char bytes[1024];
  } ahead;
};

}  // namespace zip
