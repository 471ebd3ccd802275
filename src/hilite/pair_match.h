// One search for the partner of a bracket-like pair half: where it started, which way it goes and,
// once found, where the partner is. The copies it holds stay valid when the line store changes.
#pragma once

#include <memory>

#include "hilite/line_region.h"

namespace hilite {

class PairMatch {
public:
  PairMatch(LineRegion* found, int32 line_no, bool is_pair_start)
      : start_line_no(line_no), partner_after(is_pair_start ? 1 : 0), pending_pairs(is_pair_start ? 1 : -1),
        found_region(found) {}
  virtual ~PairMatch() = default;
  PairMatch(const PairMatch&) = delete;
  PairMatch& operator=(const PairMatch&) = delete;

  void set_start_region(const LineRegion* stretch) { start_region = detach(stretch); }
  void set_end_region(const LineRegion* stretch) { end_region = detach(stretch); }

  // Copies linked to no list, each with its own clone of the style.
  std::unique_ptr<LineRegion> start_region;
  std::unique_ptr<LineRegion> end_region;
  int32 start_line_no;
  int32 end_line_no = -1;
  int32 partner_after;
  int32 pending_pairs;
  LineRegion* found_region;

private:
  static std::unique_ptr<LineRegion> detach(const LineRegion* stretch) {
    return stretch != nullptr ? std::make_unique<LineRegion>(*stretch) : nullptr;
  }
};

}  // namespace hilite
