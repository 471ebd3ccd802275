// Both plain-text sides.
#include "streams/plain_text_stream.h"

#include "streams/file.h"

namespace file {

// Joins the plain-text reader and writer over one attached file, so a single set_file serves both
// directions and a single close releases it.
plain_text_stream::plain_text_stream() = default;

plain_text_stream::plain_text_stream(file* target) { set_file(target); }

plain_text_stream::~plain_text_stream() = default;

bool plain_text_stream::is_null() { return get_file() == nullptr; }

bool plain_text_stream::has_file() { return get_file() != nullptr; }

void plain_text_stream::close() {
  stream_base::close();
  flush();
}

}  // namespace file
