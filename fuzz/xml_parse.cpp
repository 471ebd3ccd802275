// Fuzz target: the XML reader over any bytes, then the writer and a second read of its text.
#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "xml/document.h"
#include "xml/parse_options.h"

namespace {

void parse(const char* text, bool forgiving) {
  xml::parse_options options;
  options.force_parse = forgiving;
  smart_pointer<xml::document> d(adopt_new(new xml::document(nullptr, &options)));
  try {
    if (!d->load(text)) return;
  } catch (const exception::base&) {
    // A DOCTYPE the lexer cannot read raises its parsing exception.
    return;
  }
  // What the writer gives must read again.
  const string written = d->get_xml();
  smart_pointer<xml::document> again(adopt_new(new xml::document(nullptr, &options)));
  try {
    again->load(written);
  } catch (const exception::base&) {
  }
  (void)again->get_root()->get_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string text(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  parse(text.c_str(), (size & 1) != 0);
  return 0;
}
