// The output stream over a writer.
#include "streams/ostream2.h"

#include "streams/file.h"

namespace file {

ostream2::ostream2(writer* target) { set_file(dynamic_cast<file*>(target)); }

}  // namespace file
