// file::text_file: the base of text files: writing a text and reading every line.
#pragma once

#include "streams/file.h"

namespace file {

class text_file : virtual public file {
public:
  text_file() = default;
  explicit text_file(quelm::application* app) : object(app), file(app) {}
  ~text_file() override = default;

  // Nothing here.
  virtual void write_text(const char* text);
  // Every line appended to the text, line ends dropped, no separator; returns 0.
  virtual int read_lines(string& text);
};

}  // namespace file
