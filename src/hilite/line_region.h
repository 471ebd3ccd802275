// Coloured stretches of lines, and a region handler that keeps them flat per line: the innermost
// region wins at every byte, so writers get stretches in line order without overlap.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "hilite/line_source.h"
#include "hilite/region.h"
#include "hilite/region_mapper.h"

namespace hilite {

struct LineRegion {
  const hilite::region* region = nullptr;
  const RegionDefine* style = nullptr;
  int32 start = 0;
  int32 end = -1;  // -1: to the end of the line
  const hilite::scheme* scheme = nullptr;
  bool special = false;
  LineRegion* next = nullptr;
};

class flat_line_regions : public RegionHandler {
public:
  void start_parsing(int32 from) override;
  void end_parsing(int32 last) override;
  void clear_line(int32 line_no, const string& line) override;
  void add_region(int32 line_no, const string& line, int32 start, int32 end, const region* r) override;
  void enter_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;
  void leave_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;

  // The first stretch of a line (linked through next); null for a line without regions.
  LineRegion* get_line_regions(int32 line_no);
  int32 line_count() const { return static_cast<int32>(lines.size()); }
  // Stretches get the mapper's define of their region (not owned; the mapper must outlive them).
  void set_region_mapper(RegionMapper* m) { mapper = m; }

private:
  void paint(int32 start, int32 end, const region* r);
  void finish_line();
  const region* background() const;

  std::vector<std::vector<LineRegion>> lines;
  std::vector<const region*> open_blocks;
  std::map<int32, const region*> paints;
  RegionMapper* mapper = nullptr;
  int32 current_line = -1;
  int32 current_length = 0;
};

}  // namespace hilite
