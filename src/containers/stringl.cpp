// The stream form of string lists.
#include "containers/stringl.h"

#include "streams/istream.h"
#include "streams/ostream.h"

// The count goes out first as an int32 so that read knows how many strings follow; read appends to
// whatever the list already holds and never clears it.
void stringl::write(file::ostream& stream) const {
  stream.write(static_cast<int32>(get_count()));
  for (node* n = get_head(); n != nullptr; n = n->next) stream.write(n->value);
}

void stringl::read(file::istream& stream) {
  uint32 count = 0;
  if (!stream.read_count(count, 1)) return;
  for (uint32 i = 0; i < count; ++i) {
    string text;
    stream.read(text);
    if (stream.fail()) return;
    add_tail(text);
  }
}
