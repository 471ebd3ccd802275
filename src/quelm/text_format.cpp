// The fixed-shape texts.
#include "quelm/text_format.h"

#include "text/string_format.h"

namespace quelm {

void format_uint(string& out, const char* format_text, uint32 value) { format_with(out, format_text, value); }
void format_uint(string& out, uint32 value) { format_with(out, "%u", value); }
void format_pointer(string& out, const void* pointer) { format_with(out, "$%p", pointer); }

void format_dated_folder(string& out, int year, int month, int day, int hour, int minute, int second) {
  out = ::format("%04d-%02d-%02d %02d-%02d-%02d/", year, month, day, hour, minute, second);
}

void outline_append_one(string& text, int& running, int last, const string& item) {
  ++running;
  text += ::format("%d. ", running);
  text += item;
  text += ";";
  if (running < last) text += " ";
}

void outline_append(string& text, int& running, int last, const string_array<>& items) {
  for (int i = 0; i < items.get_count(); ++i) outline_append_one(text, running, last, items[i]);
}

}  // namespace quelm
