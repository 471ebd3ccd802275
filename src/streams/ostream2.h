// file::ostream2: an output stream made from a writer: the writer becomes its file when it is a
// file::file.
#pragma once

#include "streams/ostream.h"

namespace file {

class ostream2 : virtual public ostream {
public:
  explicit ostream2(writer* target);
};

}  // namespace file
