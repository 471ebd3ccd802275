// Coloured stretches of lines and the region handlers that keep them: a flat list per line for
// writers of whole texts, and a window of lines in a ring for editors.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "hilite/line_source.h"
#include "hilite/region.h"
#include "hilite/region_mapper.h"

namespace hilite {

struct LineRegion {
  LineRegion() = default;
  // A stretch that shows a define it does not own.
  LineRegion(const hilite::region* region, const RegionDefine* style, int32 start, int32 end, const hilite::scheme* scheme,
             bool special, LineRegion* next)
      : region(region), style(style), start(start), end(end), scheme(scheme), next(next), special(special) {}
  // A copy takes a clone of the style and belongs to no list.
  LineRegion(const LineRegion& other);
  LineRegion& operator=(const LineRegion& other);
  LineRegion(LineRegion&& other) noexcept;
  LineRegion& operator=(LineRegion&& other) noexcept;
  ~LineRegion() { drop_style(); }

  // The stretch owns the style it was given; a store that hands out its mapper's defines as they
  // are leaves it unowned.
  void own_style(std::unique_ptr<RegionDefine> define) {
    drop_style();
    style = define.release();
    owns_style = style != nullptr;
  }

  const hilite::region* region = nullptr;
  const RegionDefine* style = nullptr;
  int32 start = 0;
  int32 end = -1;  // -1: to the end of the line
  const hilite::scheme* scheme = nullptr;
  LineRegion* next = nullptr;
  // The first stretch of a line points to the last one.
  LineRegion* prev = nullptr;
  bool special = false;
  // Whether style is this stretch's own (a flag beside special rather than a pointer of its own:
  // a store of a whole text holds a great many stretches).
  bool owns_style = false;

private:
  void drop_style() {
    if (owns_style) delete style;
    owns_style = false;
  }
};

// The stretches of every line of a text, flattened: no two of a line overlap, and each carries
// the innermost region painted over it.
class flat_line_regions : public RegionHandler {
public:
  flat_line_regions() = default;
  ~flat_line_regions() override = default;
  flat_line_regions(const flat_line_regions&) = delete;
  flat_line_regions& operator=(const flat_line_regions&) = delete;

  void start_parsing(int32 from) override;
  void end_parsing(int32 last) override;
  void clear_line(int32 line_no, const string& line) override;
  void add_region(int32 line_no, const string& line, int32 start, int32 end, const region* r) override;
  void enter_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;
  void leave_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;

  // The first stretch of a line (linked through next); null for a line without regions. The list
  // is made for the call: it lasts until the next call or the next parse.
  LineRegion* get_line_regions(int32 line_no);
  int32 line_count() const { return static_cast<int32>(lines.size()); }
  // Stretches get the mapper's define of their region (not owned; the mapper must outlive them).
  void set_region_mapper(RegionMapper* m) { mapper = m; }

protected:
  // Each line's stretches once they are final (null for a line without regions). A handler that
  // only passes over the lines may override it and clear keep_lines: the stretches then last
  // until the call returns, and get_line_regions has none.
  virtual void line_finished(int32, const LineRegion*) {}
  bool keep_lines = true;

private:
  // Where the region painted over a line changes: from position on, r (null: plain text).
  struct boundary {
    int32 position;
    const region* r;
  };

  void paint(int32 start, int32 end, const region* r);
  void finish_line();
  const region* background() const;
  // A stretch as the store keeps it: a whole text holds a great many of them, so only what the
  // store sets, and a line's stretches side by side in place of the links.
  struct kept_stretch {
    const region* r;
    const RegionDefine* style;
    int32 start;
    int32 end;
  };
  struct kept_line {
    kept_stretch* first = nullptr;
    std::size_t count = 0;
  };

  // Room for count stretches side by side, from the store's chunks.
  kept_stretch* take_stretches(std::size_t count);
  // The stretches of every kept line moved into fresh chunks, leaving out those of replaced lists.
  void compact();
  // The linked list of a line's kept stretches, in view.
  LineRegion* make_view(const kept_line& line);

  std::vector<kept_line> lines;
  std::vector<const region*> open_blocks;
  // Sorted by position, the first at 0; events mostly paint at the end, where the vector is cheap.
  std::vector<boundary> paints;
  std::vector<LineRegion> scratch;  // the finished line's stretches before they are stored
  std::vector<LineRegion> view;     // the list get_line_regions last handed out
  std::vector<std::unique_ptr<kept_stretch[]>> chunks;
  std::size_t chunk_used = 0;
  std::size_t chunk_size = 0;
  std::size_t stored = 0;    // stretches in the chunks
  std::size_t replaced = 0;  // of them, those of lists a later parse of their line replaced
  RegionMapper* mapper = nullptr;
  int32 current_line = -1;
  int32 current_length = 0;
};

// The stretches of a window of consecutive lines, kept in a ring of line_count slots. Lists hold
// overlapping stretches in event order: the flow stretches of the open schemes and, over them,
// the stretches of matched regions.
class LineRegionsSupport : public RegionHandler {
public:
  LineRegionsSupport() = default;
  ~LineRegionsSupport() override;
  LineRegionsSupport(const LineRegionsSupport&) = delete;
  LineRegionsSupport& operator=(const LineRegionsSupport&) = delete;

  void start_parsing(int32 from) override;
  void end_parsing(int32) override {}
  void clear_line(int32 line_no, const string& line) override;
  void add_region(int32 line_no, const string& line, int32 start, int32 end, const region* r) override;
  void enter_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;
  void leave_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;
  // Takes ownership of the stretch and puts it into the line's list.
  virtual void add_line_region(int32 line_no, LineRegion* stretch);

  void resize(int32 count);
  void clear();
  // Null when the line is outside the window.
  LineRegion* get_line_regions(int32 line_no);
  void set_first_line(int32 line) { first_line = line; }
  int32 get_first_line() const { return first_line; }
  int32 get_size() const { return line_count; }
  void set_region_mapper(RegionMapper* mapper) { region_mapper = mapper; }
  void set_special_region(const region* r) { special_region = r; }
  void set_background(RegionDefine* define);
  bool checkLine(int32 line_no) const { return line_count > 0 && line_no >= first_line && line_no - first_line < line_count; }

protected:
  int32 slot_of(int32 line_no) const;
  static void delete_list(LineRegion* first);
  // Deletes a stretch that is no longer linked anywhere; the flow pointer never dangles.
  void destroy(LineRegion* stretch);
  std::unique_ptr<RegionDefine> style_for(const region* r) const;
  LineRegion* top() const { return scheme_stack.empty() ? const_cast<LineRegion*>(&background) : scheme_stack.back(); }

  std::vector<LineRegion*> line_regions;
  std::vector<LineRegion*> scheme_stack;
  RegionMapper* region_mapper = nullptr;
  LineRegion* flow_region = nullptr;
  const region* special_region = nullptr;
  LineRegion background;
  int32 first_line = 0;
  int32 line_count = 0;
};

// The same store with flat lists: no two stretches of a line overlap, except the special ones
// kept at the end of the list.
class LineRegionsCompactSupport : public LineRegionsSupport {
public:
  void add_line_region(int32 line_no, LineRegion* stretch) override;
};

}  // namespace hilite
