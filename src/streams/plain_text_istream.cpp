// The plain-text input stream: raw reads.
#include "streams/plain_text_istream.h"

#include <string>

#include "object_model/exception/exception.h"
#include "object_model/type.h"
#include "streams/file.h"
#include "text/id.h"
#include "values/point.h"
#include "values/rect.h"
#include "values/size.h"

namespace file {

// Reads values as raw bytes in the machine's own layout, with raw gathering the bytes from the
// base stream. The 32-bit integers throw when bytes are missing, which also guards the lengths in
// front of type names. The other numeric reads do not report a short read and keep the old value's
// bytes where nothing arrived.
plain_text_istream::plain_text_istream(quelm::application* app) : object(app) {}

plain_text_istream::plain_text_istream(file* source) { set_file(source); }

plain_text_istream::~plain_text_istream() = default;

string plain_text_istream::get_location() { return "<unknown plain_text_istream location>"; }

memsize plain_text_istream::raw(void* data, memsize count) {
  memsize done = 0;
  while (done < count) {
    // One read may give fewer bytes than asked, so the loop continues behind those received: 3 of
    // 8 leads to a request for 5 at offset 3. A read of 0 ends it, and the result is then below
    // count.
    const memsize got = istream::read(static_cast<byte*>(data) + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void plain_text_istream::read(type& descriptor) {
  string names[2];
  for (string& name : names) {
    uint32 length = 0;
    read(length);
    // A short name returns before the assignment, so the descriptor stays as it was.
    if (!read_string_bytes(name, length)) return;
  }
  // The names arrive in the opposite order to the constructor's arguments: the second one read is
  // passed first.
  descriptor = type(names[1].is_empty() ? id() : id(names[1]), names[0].is_empty() ? id() : id(names[0]));
}

void plain_text_istream::read(point& value) {
  // Starts from the present values, so if just 4 of the 8 bytes arrive, x is new and y stays.
  int32 v[2] = {value.x, value.y};
  raw(v, sizeof v);
  value = point(v[0], v[1]);
}

void plain_text_istream::read(size& value) {
  int32 v[2] = {value.cx, value.cy};
  raw(v, sizeof v);
  value = size(v[0], v[1]);
}

void plain_text_istream::read(rect& value) {
  int32 v[4] = {value.left, value.top, value.right, value.bottom};
  raw(v, sizeof v);
  value = rect(v[0], v[1], v[2], v[3]);
}

void plain_text_istream::read(double& value) { raw(&value, sizeof value); }
void plain_text_istream::read(float& value) { raw(&value, sizeof value); }
void plain_text_istream::read(uint64& value) { raw(&value, sizeof value); }
void plain_text_istream::read(int64& value) { raw(&value, sizeof value); }

void plain_text_istream::read(uint32& value) {
  // Read into a local so that the caller's value is unchanged when this throws.
  uint32 v = 0;
  if (raw(&v, 4) != 4) throw io_exception(get_app(), "failed to read uint32_t");
  value = v;
}

void plain_text_istream::read(int32& value) {
  int32 v = 0;
  if (raw(&v, 4) != 4) throw io_exception(get_app(), "failed to read int32_t");
  value = v;
}

void plain_text_istream::read(char16_t& value) { raw(&value, sizeof value); }
void plain_text_istream::read(uint16_t& value) { raw(&value, sizeof value); }
void plain_text_istream::read(int16_t& value) { raw(&value, sizeof value); }
void plain_text_istream::read(unsigned char& value) { raw(&value, 1); }
void plain_text_istream::read(char& value) { raw(&value, 1); }

void plain_text_istream::read(bool& value) {
  // Goes through a byte because a bool may hold just 0 or 1; here a byte of 2 becomes true.
  unsigned char b = value ? 1 : 0;
  raw(&b, 1);
  value = b != 0;
}

}  // namespace file
