// Stream forms of field properties and result sets; column definitions from XML.
#include "database/fields.h"

#include "streams/istream.h"
#include "streams/ostream.h"
#include "xml/node.h"

namespace database {

// The order and widths here are the stored form, and read must mirror them exactly: the first two
// numbers travel as int64, the type and the third number as int32.
void field_properties::write(::file::ostream& stream) const {
  stream.write(name);
  stream.write(second_text);
  stream.write(static_cast<int32>(type));
  stream.write(third_text);
  stream.write(flag);
  stream.write(static_cast<int64>(first_number));
  stream.write(static_cast<int64>(second_number));
  stream.write(static_cast<int32>(third_number));
}

// Reads into locals of the stream's widths, since the members are plain int, then narrows them.
// Values that write produced fit, as they began as int.
void field_properties::read(::file::istream& stream) {
  int32 t = 0;
  int32 third = 0;
  int64 first = 0;
  int64 second = 0;
  stream.read(name);
  stream.read(second_text);
  stream.read(t);
  stream.read(third_text);
  stream.read(flag);
  stream.read(first);
  stream.read(second);
  stream.read(third);
  type = t;
  first_number = static_cast<int>(first);
  second_number = static_cast<int>(second);
  third_number = third;
}

void field_definition_item::load(const ::xml::node& element) {
  string text;
  name = element.get_attribute("name", text) ? text : string();
  int32 n = -1;
  // A missing size becomes -1, which differs from the 0 of an item that was never loaded.
  size = element.get_attribute("size", n) ? n : -1;
  string kind;
  // "TEXT" and "text" both give 1; "integer" or no type at all gives 0.
  type = element.get_attribute("type", kind) && kind.compare_ci("text") == 0 ? 1 : 0;
}

// Each row carries its own value count, so rows need not match the header's length. Two columns
// and one full row are written as 2, two properties, 1, 2, two values.
void result_set::write(::file::ostream& stream) const {
  stream.write(static_cast<int64>(header.size()));
  for (const field_properties& p : header) p.write(stream);
  stream.write(static_cast<int64>(rows.size()));
  for (const record& row : rows) {
    stream.write(static_cast<int64>(row.size()));
    for (const var& v : row) stream.write(v);
  }
}

namespace {

// A count read from the stream: negative or unread counts end the read.
bool read_count(::file::istream& stream, int64& count) {
  // Preset to -1 so that a count the read leaves untouched is refused as well.
  count = -1;
  stream.read(count);
  return !stream.fail() && count >= 0;
}

}  // namespace

void result_set::read(::file::istream& stream) {
  clear();
  int64 count = 0;
  if (!read_count(stream, count)) return;
  for (int64 i = 0; i < count; ++i) {
    field_properties p;
    p.read(stream);
    // A column that was only partly read is dropped; the complete ones before it stay in the
    // header.
    if (stream.fail()) return;
    header.push_back(p);
  }
  if (!read_count(stream, count)) return;
  for (int64 i = 0; i < count; ++i) {
    int64 values = 0;
    if (!read_count(stream, values)) return;
    record row;
    for (int64 j = 0; j < values; ++j) {
      var v;
      stream.read(v);
      if (stream.fail()) {
        // Values read before the failure are kept as a short row: if the third of three fails, the
        // row holds two. Callers must not assume a value for every column.
        if (!row.empty()) rows.push_back(std::move(row));
        return;
      }
      row.push_back(std::move(v));
    }
    rows.push_back(std::move(row));
  }
}

}  // namespace database
