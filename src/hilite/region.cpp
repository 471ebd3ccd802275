// Filling and copying of region defines.
#include "hilite/region.h"

#include <new>

namespace hilite {

// Fills, copies and clones the two kinds of define. A null define or one of the other kind fails
// the dynamic_cast and leaves the target unchanged. StyledRegion marks unset colours with flags,
// whereas TextRegion takes an empty text as unset. The caller owns what clone answers, which is
// null when the object's memory cannot be allocated.
void StyledRegion::fill_from_parent(const RegionDefine* parent) {
  const auto* p = dynamic_cast<const StyledRegion*>(parent);
  if (p == nullptr) return;
  if (!fore_set) {
    fore = p->fore;
    // Taking the flag along keeps the colour unset when the parent has none, so a later call with
    // a grandparent can still fill it.
    fore_set = p->fore_set;
  }
  if (!back_set) {
    back = p->back;
    back_set = p->back_set;
  }
  // Style bits are merged, not replaced: bold (1) under a parent's underline (4) gives 5, and a
  // child cannot switch a parent's bit off.
  style |= p->style;
}

void StyledRegion::copy_values(const RegionDefine* define) {
  const auto* d = dynamic_cast<const StyledRegion*>(define);
  if (d == nullptr) return;
  fore = d->fore;
  fore_set = d->fore_set;
  back = d->back;
  back_set = d->back_set;
  style = d->style;
}

RegionDefine* StyledRegion::clone() const { return new (std::nothrow) StyledRegion(*this); }

TextRegion::TextRegion(const char* start_text, const char* end_text, const char* start_back, const char* end_back)
    : start_text(start_text != nullptr ? start_text : ""), end_text(end_text != nullptr ? end_text : ""),
      start_back(start_back != nullptr ? start_back : ""), end_back(end_back != nullptr ? end_back : "") {}

void TextRegion::fill_from_parent(const RegionDefine* parent) {
  const auto* p = dynamic_cast<const TextRegion*>(parent);
  if (p == nullptr) return;
  // Each pair is taken whole: half of a pair of texts would leave the markup unbalanced.
  if (start_text.is_empty() || end_text.is_empty()) {
    start_text = p->start_text;
    end_text = p->end_text;
  }
  if (start_back.is_empty() || end_back.is_empty()) {
    start_back = p->start_back;
    end_back = p->end_back;
  }
}

void TextRegion::copy_values(const RegionDefine* define) {
  const auto* d = dynamic_cast<const TextRegion*>(define);
  if (d == nullptr) return;
  start_text = d->start_text;
  end_text = d->end_text;
  start_back = d->start_back;
  end_back = d->end_back;
}

RegionDefine* TextRegion::clone() const { return new (std::nothrow) TextRegion(*this); }

}  // namespace hilite
