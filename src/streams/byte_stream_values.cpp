// The binary forms of properties and variants on the byte streams: a property is its name id,
// then its value; a variant is its kind number, then its value (values/var_stream.cpp).
#include "streams/byte_stream.h"
#include "values/property_set.h"
#include "values/var.h"

namespace file {

void byte_ostream::write(const property& value) { value.write(*this); }

void byte_istream::read(property& value) {
  if (fail()) return;
  property read_value;
  read_value.read(*this);
  if (fail()) return;
  value = property(read_value.name(), read_value.get_value());
}

void byte_ostream::write(const var& value) { value.write(*this); }

void byte_istream::read(var& value) { value.read(*this); }

}  // namespace file
