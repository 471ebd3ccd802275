// The plain-text stream over its own string file.
#include "streams/plain_text_stream_string_file.h"

namespace file {

// Makes one object both the plain-text stream and the string file beneath it: the constructors
// register the object as its own file and the destructor withdraws it. Reads, writes and
// positioning go to string_file, single-byte input to istream, and path, hex and length calls to
// file.
plain_text_stream_string_file::plain_text_stream_string_file(quelm::application* app) : object(app), file(app), string_file(app) {
  set_self_file(this);
}

plain_text_stream_string_file::plain_text_stream_string_file(quelm::application* app, string* target)
    : object(app), file(app), string_file(app, target) {
  set_self_file(this);
}

plain_text_stream_string_file::~plain_text_stream_string_file() { set_self_file(nullptr); }

// The count is also kept in m_last_read, where each read replaces the one before.
memsize plain_text_stream_string_file::read(void* data, memsize count) {
  m_last_read = string_file::read(data, count);
  return m_last_read;
}

void plain_text_stream_string_file::write(const void* data, memsize count) { string_file::write(data, count); }

void plain_text_stream_string_file::write_counted(const void* data, memsize count, memsize* written) {
  string_file::write_counted(data, count, written);
}

filesize plain_text_stream_string_file::seek(filesize offset, e_seek origin) { return string_file::seek(offset, origin); }

filesize plain_text_stream_string_file::get_position() { return string_file::get_position(); }

void plain_text_stream_string_file::flush() {}

void plain_text_stream_string_file::close() {}

string plain_text_stream_string_file::get_file_path() { return file::get_file_path(); }

int plain_text_stream_string_file::get_byte() { return istream::get_byte(); }

int plain_text_stream_string_file::peek_byte() { return istream::peek_byte(); }

void plain_text_stream_string_file::write_from_hex(const char* text, int length) { file::write_from_hex(text, length); }

void plain_text_stream_string_file::set_length(filesize length) { file::set_length(length); }

// The most derived class builds the virtual bases, so the target has to be named for string_file
// here as well. m_text is constructed after the bases; they may keep its address but must not use
// the string yet.
plain_text_stream_string::plain_text_stream_string(quelm::application* app)
    : object(app), file(app), string_file(app, &m_text), plain_text_stream_string_file(app, &m_text) {}

plain_text_stream_string::~plain_text_stream_string() = default;

}  // namespace file
