// Regions of a syntax description and the defines a colour scheme attaches to them.
#pragma once

#include "text/string.h"

namespace hilite {

// A named kind of text; compared by identity, never by name.
class region {
public:
  // Models regions as nodes linked to their parents, and the looks attached to them as a small
  // family of defines. A region's identity is its address, and descends_from climbs the parent
  // links. Defines are handled through RegionDefine: copy_values is the step that each kind
  // implements, and assign and the assignment operators are built on it.
  region(const char* name, const char* description, const region* parent, int32 number)
      : name(name != nullptr ? name : ""), description(description != nullptr ? description : ""),
        parent(parent), number(number) {}
  virtual ~region() = default;
  // A copy would have another address and so fail the comparison in descends_from.
  region(const region&) = delete;
  region& operator=(const region&) = delete;

  virtual string get_name() const { return name; }
  virtual string get_description() const { return description; }
  virtual const region* get_parent() const { return parent; }
  virtual int32 get_number() const { return number; }

  // True for this region itself and every ancestor.
  bool descends_from(const region* r) const {
    // The climb ends at a null parent, so a null r gives false; a cycle of parents would make it
    // endless.
    for (const region* current = this; current != nullptr; current = current->get_parent()) {
      if (current == r) return true;
    }
    return false;
  }

private:
  string name;
  string description;
  // Not owned: the parent must outlive this region.
  const region* parent;
  // RegionMapperImpl uses this as an index into its cache, so regions sharing a mapper need
  // distinct numbers.
  int32 number;
};

class RegionDefine {
public:
  virtual ~RegionDefine() = default;
  // Takes from the parent every value this define leaves unset.
  virtual void fill_from_parent(const RegionDefine* parent) = 0;
  virtual void copy_values(const RegionDefine* define) = 0;
  RegionDefine* assign(const RegionDefine* define) {
    copy_values(define);
    return this;
  }
  virtual RegionDefine* clone() const = 0;
};

class StyledRegion : public RegionDefine {
public:
  // One bit per style, so that styles combine with a bitwise or.
  enum : int32 { style_bold = 1, style_italic = 2, style_underline = 4, style_strikeout = 8 };

  StyledRegion(bool fore_set, bool back_set, int32 fore, int32 back, int32 style)
      : fore_set(fore_set), back_set(back_set), fore(fore), back(back), style(style) {}
  StyledRegion(const StyledRegion&) = default;
  StyledRegion& operator=(const StyledRegion& other) {
    copy_values(&other);
    return *this;
  }

  void fill_from_parent(const RegionDefine* parent) override;
  void copy_values(const RegionDefine* define) override;
  RegionDefine* clone() const override;

  bool fore_set;
  bool back_set;
  // Meaningful when fore_set is true, as back is with back_set.
  int32 fore;
  int32 back;
  int32 style;
};

class TextRegion : public RegionDefine {
public:
  TextRegion(const char* start_text, const char* end_text, const char* start_back, const char* end_back);
  // Inside a constructor the virtual call resolves to TextRegion's own copy_values, and the
  // strings are already constructed by then.
  TextRegion(const TextRegion& other) : RegionDefine() { copy_values(&other); }
  TextRegion& operator=(const TextRegion& other) {
    copy_values(&other);
    return *this;
  }

  void fill_from_parent(const RegionDefine* parent) override;
  void copy_values(const RegionDefine* define) override;
  RegionDefine* clone() const override;

  string start_text;
  string end_text;
  string start_back;
  string end_back;
};

}  // namespace hilite
