// The text file base.
#include "streams/text_file.h"

namespace file {

void text_file::write_text(const char*) {}

int text_file::read_lines(string& text) {
  string line;
  while (read_line(line)) text += line;
  return 0;
}

}  // namespace file
