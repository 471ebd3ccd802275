// The binary forms of properties and variants: a property is its name id, then its value.
#include "object_model/exception/exception.h"
#include "streams/byte_stream.h"
#include "values/property_set.h"
#include "values/var.h"

namespace file {

void byte_ostream::write(const property& value) {
  write(value.name());
  write(value.get_value());
}

void byte_istream::read(property& value) {
  id name;
  read(name);
  if (fail()) return;
  var read_value;
  read(read_value);
  if (fail()) return;
  value = property(name, read_value);
}

// The variant form belongs to the values layer, which writes the type tag and the value with
// the operations of this stream; until it is there, a variant refuses rather than vanishes.
void byte_ostream::write(const var&) { throw interface_only_exception(get_app(), "byte_ostream::write(var)"); }

void byte_istream::read(var&) { throw interface_only_exception(get_app(), "byte_istream::read(var)"); }

}  // namespace file
