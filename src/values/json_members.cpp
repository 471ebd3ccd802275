// The JSON members of var, var_array and property_set: the json:: readers and writers.
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

void var::parse_json(const char*& cursor, const char* end) { json::parse(*this, cursor, end); }
string& var::write_json(string& out, bool multi_line) const { return json::write(*this, out, multi_line); }
string var::get_json() const { return json::get_json(*this); }

void var_array::parse_json(const char*& cursor, const char* end) { json::parse(*this, cursor, end); }
string& var_array::write_json(string& out, bool multi_line) const { return json::write(*this, out, multi_line); }

void property_set::parse_json(const char*& cursor, const char* end) { json::parse(*this, cursor, end); }
string& property_set::write_json(string& out, bool multi_line) const {
  return json::write(*this, out, multi_line);
}
string property_set::get_json() const { return json::get_json(*this); }
