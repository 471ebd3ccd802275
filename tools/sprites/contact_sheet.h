// The contact sheet: every character's frames on a dark background, one labelled row each.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "character_spec.h"

namespace sprites {

struct sheet_row {
  const character_spec& spec;
  std::vector<cairo_surface_t*> frames;  // borrowed
};

// zoom 0 enlarges small frames more than large ones.
void write_contact_sheet(const std::vector<sheet_row>& rows, const std::string& path, double zoom = 0);

}  // namespace sprites
