// Draws every character's frames from assets/sprites/ into characters/<N>/character<N>_<MM>.png
// and, when asked, a labelled contact sheet of all of them.
//
//   sprite_gen ASSETS_DIR OUT_DIR [CONTACT_SHEET.png [ZOOM [N,N,...]]]
// ZOOM enlarges the sheet's frames (0: by their size); the folder list limits the sheet to those.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "character_spec.h"
#include "contact_sheet.h"
#include "frame.h"

namespace fs = std::filesystem;
using namespace sprites;

namespace {

struct surface_deleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Returns a new surface that the caller must destroy. Patterns draw in units of a hundredth of the
// frame's width, so a frame of 64 by 48 pixels has unit 0.64 and is 100 by 75 units.
cairo_surface_t* draw_frame(const character_spec& spec, const palette& colours, const pattern& draw, int i) {
  const int pw = spec.frame_width(i), ph = spec.frame_height(i);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  cairo_t* cr = cairo_create(surface);
  const double unit = pw / 100.0;
  cairo_scale(cr, unit, unit);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  draw(frame{cr, i, spec.frames, 100.0, ph / unit, spec, colours});
  // Cairo keeps the first error on the context and ignores later drawing, so one check after the
  // pattern covers the whole frame. It has to be read before the context is destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("character " + std::to_string(spec.folder) + " frame " + std::to_string(i) + ": " +
                             cairo_status_to_string(status));
  return surface;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) {
    std::fprintf(stderr, "usage: sprite_gen ASSETS_DIR OUT_DIR [CONTACT_SHEET.png [ZOOM [N,N,...]]]\n");
    return 2;
  }
  const double zoom = argc > 4 ? std::atof(argv[4]) : 0;
  std::set<int> only;
  if (argc > 5)
    for (const char* p = argv[5]; *p;) {
      char* end = nullptr;
      only.insert(static_cast<int>(std::strtol(p, &end, 10)));
      p = *end == ',' ? end + 1 : end;
      if (end == p && *p) break;
    }
  try {
    const fs::path assets = argv[1], out = argv[2];
    const auto specs = read_characters((assets / "sprites" / "characters.txt").string());
    const auto palettes = read_palettes((assets / "sprites" / "palettes.txt").string());
    pattern_table patterns;
    add_plinket_patterns(patterns);
    add_costume_patterns(patterns);
    add_food_patterns(patterns);
    add_sky_patterns(patterns);
    add_animal_patterns(patterns);

    // Stands in for characters that name no palette, so that draw_frame can take a reference in
    // either case.
    static const palette no_palette{"none", {}};
    std::vector<sheet_row> rows;
    for (const character_spec& spec : specs) {
      // Names are checked as each character comes up, so an unknown pattern or palette ends the
      // run with the frames of earlier characters already written.
      const auto p = patterns.find(spec.pattern);
      if (p == patterns.end())
        throw std::runtime_error("character " + std::to_string(spec.folder) + ": no template " + spec.pattern);
      const palette* colours = &no_palette;
      if (!spec.palette.empty()) {
        const auto it = palettes.find(spec.palette);
        if (it == palettes.end())
          throw std::runtime_error("character " + std::to_string(spec.folder) + ": no palette " + spec.palette);
        colours = &it->second;
      }
      const std::string n = std::to_string(spec.folder);
      const fs::path folder = out / "characters" / n;
      fs::create_directories(folder);
      sheet_row row{spec, {}};
      for (int i = 0; i < spec.frames; ++i) {
        // Owns the surface for this pass, releasing it even if writing the PNG throws.
        std::unique_ptr<cairo_surface_t, surface_deleter> s(draw_frame(spec, *colours, p->second, i));
        char name[64];
        // Frame numbers start at 0 and have at least two digits: folder 7 begins with
        // character7_00.png.
        std::snprintf(name, sizeof name, "character%s_%02d.png", n.c_str(), i);
        const std::string file = (folder / name).string();
        if (cairo_surface_write_to_png(s.get(), file.c_str()) != CAIRO_STATUS_SUCCESS)
          throw std::runtime_error(file + ": cannot be written");
        // The extra reference keeps the pixels alive for the sheet after s lets go, and must be
        // matched by one destroy.
        row.frames.push_back(cairo_surface_reference(s.get()));
      }
      // The folder list limits the sheet alone, as the PNGs are already written. A row left out
      // gives its references back here, the others after the sheet.
      if (only.empty() || only.count(spec.folder)) rows.push_back(std::move(row));
      else
        for (cairo_surface_t* f : row.frames) cairo_surface_destroy(f);
    }
    if (argc >= 4) write_contact_sheet(rows, argv[3], zoom);
    // Must follow the contact sheet, which is given these same surfaces.
    for (sheet_row& row : rows)
      for (cairo_surface_t* s : row.frames) cairo_surface_destroy(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sprite_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
