// The installed font families with the character sets each is meant for, sorted by name, the
// sample texts by character set that settle those sets and that font choosers show, and the
// point-size fonts the enumeration measures with.
#pragma once

#include "containers/array.h"
#include "containers/string_array.h"
#include "draw2d/font.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"

namespace windows {

// A short text in the script of a character set, in UTF-8: what a font chooser shows for a font
// of that set and what the enumeration measures a family with (empty for sets without one).
string sample_text(draw2d::font::e_cs character_set);

// The framework's character set of a Windows character-set code; 2 (default) for a code it does
// not know, after "OTHER CHAR SET" on the debug output.
draw2d::font::e_cs charset_to_e_cs(uint32 windows_charset);

// Appends every scalable family (names starting with '@' never), once for each character set it
// is made for: Western (ANSI) when it holds the Latin letters, and each script set whose languages
// fontconfig finds it supporting, merged as the styles of one family are (its first set gives way
// to its second). A family left Western or default then takes the one script whose sample it
// draws larger than the ones before it, when exactly one does; when several do, it stays as it is
// and its later entries go. Both arrays are then sorted together by the bytes of the names.
void enumerate_fonts(string_array<>& names, array<draw2d::font::e_cs>& character_sets);

// A font of the face at 18 points for the device context, from the given record (or a cleared
// one), which receives the font's record.
HFONT create_point_font(const string& name, HDC dc, LOGFONTW* log_font = nullptr);
// A font of the record's height in tenths of a point at the device context's resolution; the
// record receives the font's own. Null when the font cannot be made.
HFONT create_point_font_indirect(LOGFONTW* log_font, HDC dc);

}  // namespace windows
