// file::seekable (positioning) and file::writer_flush (flushing): the two smallest interfaces
// of every file and stream.
#pragma once

#include "object_model/object.h"
#include "streams/file_types.h"

namespace file {

// The four shortcuts all end in seek, so a class positions itself by overriding seek alone.
class seekable : virtual public ::object {
public:
  seekable() = default;
  ~seekable() override = default;

  virtual filesize seek_to_begin();
  virtual filesize seek_to_end();
  virtual filesize seek_from_begin(filesize position);
  // The new position; interface_only_exception here.
  virtual filesize seek(filesize offset, e_seek origin);
  virtual filesize get_position();
};

class writer_flush : virtual public ::object {
public:
  writer_flush() = default;
  ~writer_flush() override = default;

  virtual void flush();
};

}  // namespace file
