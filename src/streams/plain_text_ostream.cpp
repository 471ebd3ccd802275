// The plain-text output stream.
#include "streams/plain_text_ostream.h"

#include <charconv>
#include <cstring>
#include <string>

#include "object_model/factory.h"
#include "object_model/type.h"
#include "streams/file.h"
#include "streams/serializable.h"
#include "text/str.h"
#include "values/point.h"
#include "values/rect.h"
#include "values/size.h"

namespace file {

namespace {

// Turns values into text and sends the bytes to the file through the base stream's raw write.
// Integers of 16 bits and more, unsigned char and floating-point values pass through write_item,
// which applies the parentheses and the trailing blank asked for in m_text_format. Those format
// bits are shared state that the writes themselves change: parentheses last for one item, and
// point, size and rect switch both bits off.
template <class T>
string decimal(T value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return string(text, static_cast<strsize>(end - text));
}

// printf's "%f": six decimals, the '.' whatever the locale.
string fixed(double value) {
  // Large enough for the longest double: a sign, 309 integer digits, the point and six decimals
  // make 317 characters.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return string(text, static_cast<strsize>(result.ptr - text));
}

}  // namespace

plain_text_ostream::plain_text_ostream(quelm::application* app) : object(app) {}

plain_text_ostream::plain_text_ostream(file* target) { set_file(target); }

plain_text_ostream::~plain_text_ostream() = default;

void plain_text_ostream::write_object(const serializable& object) { object.write_shared(*this); }

void plain_text_ostream::write_text(const string& text) {
  if (text.get_length() > 0) ostream::write(text.c_str(), static_cast<memsize>(text.get_length()));
  // Cleared even when the text is empty; text_separate stays set.
  m_text_format &= ~text_parenthesize;
}

void plain_text_ostream::write_item(const string& text) {
  // Copied first because the write_text that puts out "(" clears the bit, and the closing test
  // would then miss it. With both bits set, 42 becomes "(42) " and a following 7 becomes "7 ".
  const uint32 format = m_text_format;
  if ((format & text_parenthesize) != 0) write_text("(");
  write_text(text);
  if ((format & text_parenthesize) != 0) write_text(")");
  if ((format & text_separate) != 0) write_text(" ");
}

string plain_text_ostream::get_location() { return "<unknown plain_text_ostream location>"; }

void plain_text_ostream::write(const string& text) {
  // Goes straight to the raw write, so unlike write_text it leaves the format bits untouched.
  if (text.get_length() > 0) ostream::write(text.c_str(), static_cast<memsize>(text.get_length()));
}

void plain_text_ostream::write(const char* text) {
  // Null and empty text write nothing; strlen is reached with a real string.
  if (text != nullptr && *text != '\0') ostream::write(text, static_cast<memsize>(std::strlen(text)));
}

void plain_text_ostream::write(const property&) {}
void plain_text_ostream::write(const var&) {}
void plain_text_ostream::write(const id&) {}

void plain_text_ostream::write(const std::type_info& info) { write_text(get_type_record(info)->name()); }

// A type without a name writes no bytes but still uses up text_parenthesize.
void plain_text_ostream::write(const type& descriptor) { write_text(descriptor.name() != nullptr ? descriptor.name() : ""); }

void plain_text_ostream::write_numbers(const int32* values, int count) {
  // The numbers go through write_item, which would add its own blanks and parentheses if the bits
  // stayed set. They are not restored afterwards. A point of 3 and -4 gives "3 -4".
  m_text_format &= ~(text_separate | text_parenthesize);
  for (int i = 0; i < count; ++i) {
    if (i != 0) write_text(" ");
    write(values[i]);
  }
}

void plain_text_ostream::write(const point& value) {
  const int32 values[2] = {value.x, value.y};
  write_numbers(values, 2);
}

void plain_text_ostream::write(const size& value) {
  const int32 values[2] = {value.cx, value.cy};
  write_numbers(values, 2);
}

void plain_text_ostream::write(const rect& value) {
  const int32 values[4] = {value.left, value.top, value.right, value.bottom};
  write_numbers(values, 4);
}

void plain_text_ostream::write(double value) { write_item(fixed(value)); }
void plain_text_ostream::write(float value) { write_item(fixed(value)); }
void plain_text_ostream::write(uint64 value) { write_item(decimal(value)); }
void plain_text_ostream::write(int64 value) { write_item(decimal(value)); }
void plain_text_ostream::write(uint32 value) { write_item(decimal(value)); }
void plain_text_ostream::write(int32 value) { write_item(decimal(value)); }
// The narrow integer types widen to 32 bits and share that decimal path.
void plain_text_ostream::write(uint16_t value) { write(static_cast<uint32>(value)); }
void plain_text_ostream::write(int16_t value) { write(static_cast<int32>(value)); }
// An unsigned char is a number here: 65 gives "65", while the char 'A' below gives the single byte
// "A".
void plain_text_ostream::write(unsigned char value) { write(static_cast<uint32>(value)); }
void plain_text_ostream::write(char value) { ostream::write(&value, 1); }
void plain_text_ostream::write(char16_t value) { write_text(str::encode_utf8(value)); }
// Uses write_text, so it gets no parentheses or blank, yet it clears text_parenthesize.
void plain_text_ostream::write(bool value) { write_text(value ? "true" : "false"); }
void plain_text_ostream::write_number(uint64, bool) {}

}  // namespace file
