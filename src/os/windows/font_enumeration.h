// The installed font families with the character set each is meant for, sorted by name, and the
// sample texts by character set that choose those sets and that font choosers show.
#pragma once

#include "containers/array.h"
#include "containers/string_array.h"
#include "draw2d/font.h"
#include "text/string.h"

namespace windows {

// A short text in the script of a character set, in UTF-8: what a font chooser shows for a font
// of that set and what the enumeration probes a family with (empty for sets without one).
string sample_text(draw2d::font::e_cs character_set);

// Appends every scalable family (names starting with '@' never) with its character set: the
// script set whose sample it covers when it covers exactly one of the script samples (a sample
// two sets share counts once, for the set tried first), else ANSI (1) when it covers Latin
// letters, else default (2); then sorts both arrays together by the bytes of the names.
void enumerate_fonts(string_array<>& names, array<draw2d::font::e_cs>& character_sets);

}  // namespace windows
