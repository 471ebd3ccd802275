// Fixed-shape texts: unsigned numbers, pointers, dated folder names and numbered outlines. All go
// through the framework's type-checked formatter, which raises on a mismatched conversion; each
// replaces the text it is given.
#pragma once

#include "containers/string_array.h"
#include "text/string.h"
#include "text/string_format.h"

namespace quelm {

// The text of the format with one or two values, checked against their conversions.
template <class... Values>
  requires(sizeof...(Values) == 1 || sizeof...(Values) == 2)
void format_with(string& out, const char* format_text, const Values&... values) {
  out = ::format(format_text, values...);
}

// The value by the format ("0x%08x", "0x%04x", "0x%02x", "%u", ...).
void format_uint(string& out, const char* format, uint32 value);
void format_uint(string& out, uint32 value);
// "$" and the pointer in the formatter's pointer form.
void format_pointer(string& out, const void* pointer);
// "2016-08-08 07-05-09/": a folder name to append to (the separator ends it).
void format_dated_folder(string& out, int year, int month, int day, int hour, int minute, int second);
// For each item: the running number, increased, then ". ", the text and ";", with a blank after
// it while the running number is below `last`. The running number carries over between calls.
void outline_append(string& text, int& running, int last, const string_array<>& items);
void outline_append_one(string& text, int& running, int last, const string& item);

}  // namespace quelm
