// The coloured line writers.
#include "hilite/html_writer.h"

#include <cstdio>

#include "hilite/scheme.h"
#include "text/escape.h"

namespace hilite {

// Turns a line and its list of stretches into output through a line_writer, framed by inline
// styles and links, by class-named spans, or by region texts. The three forms hand walk_line their
// callbacks: which stretches to pass over, what to write before one, and what to write after it.
// Frames go out unchanged through write_markup, while the line's own characters go through
// write_text, which html_string_writer escapes here. Stretches are expected in order of their
// start, since walk_line only moves forward.
void html_string_writer::write_text(const char* text, strsize length) {
  append_markup_escaped(out, text, length, markup_html_short);
}

namespace {

// The walk the three forms share: plain text between stretches, each stretch framed.
template <class Skip, class Open, class Close>
void walk_line(line_writer& out, const string& line, const LineRegion* first, Skip skip, Open open, Close close) {
  const char* text = line.c_str();
  const auto length = static_cast<int32>(line.get_length());
  int32 pos = 0;
  for (const LineRegion* r = first; r != nullptr; r = r->next) {
    // A stretch passed over here does not move pos, so its text still comes out later, inside
    // another stretch or as plain text.
    if (r->special || skip(r) || r->start == r->end) continue;
    int32 e = r->end == -1 ? length : r->end;
    int32 s = r->start;
    // Stretches outside the line or behind the position would repeat or invent text.
    if (e > length) e = length;
    // The earlier stretch in the list wins an overlap: in a line of 10 characters, stretches 2 to
    // 6 and 4 to 8 give 0 to 2 plain, 2 to 6 and 6 to 8 framed, and 8 to 10 plain.
    if (s < pos) s = pos;
    if (s >= e) continue;
    if (s > pos) out.write_text(text + pos, s - pos);
    open(r, s, e);
    out.write_text(text + s, e - s);
    close(r, s, e);
    pos = e;
  }
  if (pos < length) out.write_text(text + pos, length - pos);
}

}  // namespace

void write_style_attributes(line_writer& out, const StyledRegion* d) {
  if (d == nullptr) return;
  char buffer[160];
  string text;
  if (d->fore_set) {
    // The mask leaves 24 bits and the precision pads with zeros, so 0xff becomes color:#0000ff.
    std::snprintf(buffer, sizeof buffer, "color:#%.6x; ", static_cast<unsigned>(d->fore) & 0xFFFFFFu);
    text += buffer;
  }
  if (d->back_set) {
    std::snprintf(buffer, sizeof buffer, "background:#%.6x; ", static_cast<unsigned>(d->back) & 0xFFFFFFu);
    text += buffer;
  }
  if ((d->style & StyledRegion::style_bold) != 0) text += "font-weight:bold; ";
  if ((d->style & StyledRegion::style_italic) != 0) text += "font-style:italic; ";
  // One declaration: a second text-decoration would replace the first.
  const bool underline = (d->style & StyledRegion::style_underline) != 0;
  const bool strike = (d->style & StyledRegion::style_strikeout) != 0;
  if (underline && strike) {
    text += "text-decoration:underline line-through; ";
  } else if (underline) {
    text += "text-decoration:underline; ";
  } else if (strike) {
    text += "text-decoration:line-through; ";
  }
  if (!text.is_empty()) out.write_markup(text);
}

void write_style_start(line_writer& out, const StyledRegion* d) {
  if (d == nullptr || (!d->fore_set && !d->back_set)) return;
  out.write_markup(string("<span style='"));
  write_style_attributes(out, d);
  out.write_markup(string("'>"));
}

void write_style_end(line_writer& out, const StyledRegion* d) {
  // This test must stay the same as in write_style_start, or the spans would no longer pair.
  if (d == nullptr || (!d->fore_set && !d->back_set)) return;
  out.write_markup(string("</span>"));
}

void write_link(line_writer& out, const link_map& links, const scheme* s, const string& token, bool opening) {
  auto lookup = [&links](const string& k) {
    const auto found = links.find(std::string(k.view()));
    return found != links.end() ? found->second : string();
  };
  string url;
  // An entry for this scheme goes before the general one: the token printf in a scheme named c
  // looks up printf--c, then printf. An empty url counts as no entry.
  if (s != nullptr) url = lookup(token + "--" + s->get_name());
  if (url.is_empty()) url = lookup(token);
  if (url.is_empty()) return;
  if (opening) {
    out.write_markup("<a href='" + markup_escape(url, markup_html_short) + "'>");
  } else {
    out.write_markup(string("</a>"));
  }
}

void write_styled_html_line(line_writer& out, const link_map& links, const string& line, const LineRegion* first) {
  walk_line(
      out, line, first, [](const LineRegion* r) { return dynamic_cast<const StyledRegion*>(r->style) == nullptr; },
      [&](const LineRegion* r, int32 s, int32 e) {
        // The link opens before the span and closes after it, so the two nest. Both calls pass the
        // same token and so find the same url.
        if (!links.empty()) write_link(out, links, r->scheme, string(line.c_str() + s, e - s), true);
        write_style_start(out, dynamic_cast<const StyledRegion*>(r->style));
      },
      [&](const LineRegion* r, int32 s, int32 e) {
        write_style_end(out, dynamic_cast<const StyledRegion*>(r->style));
        if (!links.empty()) write_link(out, links, r->scheme, string(line.c_str() + s, e - s), false);
      });
}

// The map does not move its elements when it grows, so returned references stay valid. The key is
// the region's address, so the regions must outlive this object.
const string& class_span_starts::of(const region* r) {
  auto found = starts.find(r);
  if (found != starts.end()) return found->second;
  string classes;
  // The region's own name comes first, then those of its ancestors, so a style rule for a parent
  // reaches its descendants: def:Comment under def:Text gives the classes def-Comment and
  // def-Text.
  for (const region* at = r; at != nullptr; at = at->get_parent()) {
    if (!classes.is_empty()) classes += " ";
    const string name = at->get_name();
    for (strsize i = 0; i < name.get_length(); ++i) {
      const char c = name.c_str()[i];
      classes += (c == ':' || c == '.') ? '-' : c;
    }
  }
  return starts.emplace(r, "<span class='" + markup_escape(classes, markup_html_short) + "'>").first->second;
}

void write_class_html_line(line_writer& out, const string& line, const LineRegion* first, class_span_starts& starts) {
  walk_line(
      out, line, first, [](const LineRegion* r) { return r->region == nullptr; },
      [&](const LineRegion* r, int32, int32) { out.write_markup(starts.of(r->region)); },
      [&](const LineRegion*, int32, int32) { out.write_markup("</span>", 7); });
}

void write_class_html_line(line_writer& out, const string& line, const LineRegion* first) {
  class_span_starts starts;
  write_class_html_line(out, line, first, starts);
}

void write_text_line(line_writer& out, const string& line, const LineRegion* first) {
  walk_line(
      out, line, first, [](const LineRegion* r) { return dynamic_cast<const TextRegion*>(r->style) == nullptr; },
      [&](const LineRegion* r, int32, int32) {
        const auto* t = dynamic_cast<const TextRegion*>(r->style);
        // The skip test has dropped styles that are not a TextRegion, so the cast cannot give null
        // here. The back texts go outermost, around the start and end texts.
        if (!t->start_back.is_empty()) out.write_markup(t->start_back);
        if (!t->start_text.is_empty()) out.write_markup(t->start_text);
      },
      [&](const LineRegion* r, int32, int32) {
        const auto* t = dynamic_cast<const TextRegion*>(r->style);
        if (!t->end_text.is_empty()) out.write_markup(t->end_text);
        if (!t->end_back.is_empty()) out.write_markup(t->end_back);
      });
}

}  // namespace hilite
