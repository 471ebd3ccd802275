// The text parser's input of line texts and its output of parse events.
#pragma once

#include <vector>

#include "hilite/region.h"
#include "text/string.h"

namespace hilite {

class scheme;

class line_source {
public:
  virtual ~line_source() = default;
  virtual void start_job(int32) {}
  virtual void end_job(int32) {}
  virtual string get_line(int32 line_no) = 0;
};

// A line source over lines its owner fills.
class text_lines : public line_source {
public:
  string get_line(int32 line_no) override;
  // Every tab of the line becomes four spaces.
  void replace_tabs(int32 line_no);

  std::vector<string> lines;
};

class RegionHandler {
public:
  virtual ~RegionHandler() = default;
  virtual void start_parsing(int32) {}
  virtual void end_parsing(int32) {}
  virtual void clear_line(int32, const string&) {}
  virtual void add_region(int32 line_no, const string& line, int32 start, int32 end, const region* r) = 0;
  virtual void enter_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                            const scheme* s) = 0;
  virtual void leave_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                            const scheme* s) = 0;
};

}  // namespace hilite
