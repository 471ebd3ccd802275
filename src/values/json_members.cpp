// The JSON members of var, var_array and property_set: the json:: readers and writers.
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

// Forwards JSON reading and writing to the json:: functions with the object itself as target or
// source; the readers advance the caller's cursor, and end is the last readable byte, not one past
// it.
void var::parse_json(const char*& cursor, const char* end) { json::parse(*this, cursor, end); }
// Needs a NUL-terminated text, since strlen sets the end: cursor + 2 for "[1]".
void var::parse_json(const char*& cursor) { json::parse(*this, cursor); }
// A lone minus reads as 0.
void var::parse_json_number(const char*& cursor, const char* end) { json::parse_number(*this, cursor, end); }
void var::parse_json_number(const char*& cursor) { json::parse_number(*this, cursor); }
// Case is ignored, so TRUE reads as true.
void var::parse_json_identifier(const char*& cursor, const char* end) { json::parse_identifier(*this, cursor, end); }
void var::parse_json_identifier(const char*& cursor) { json::parse_identifier(*this, cursor); }
string& var::write_json(string& out, bool multi_line) const { return json::write(*this, out, multi_line); }
string var::get_json() const { return json::get_json(*this); }

// Elements are appended: [3] read into an array of two leaves three.
void var_array::parse_json(const char*& cursor, const char* end) { json::parse(*this, cursor, end); }
void var_array::parse_json(const char*& cursor) { json::parse(*this, cursor); }
string& var_array::write_json(string& out, bool multi_line) const { return json::write(*this, out, multi_line); }

// Members merge into the set: a key it already holds takes the new value, the others stay.
void property_set::parse_json(const char*& cursor, const char* end) { json::parse(*this, cursor, end); }
void property_set::parse_json(const char*& cursor) { json::parse(*this, cursor); }
string& property_set::write_json(string& out, bool multi_line) const {
  return json::write(*this, out, multi_line);
}
string property_set::get_json() const { return json::get_json(*this); }
