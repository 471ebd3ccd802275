// draw2d::palette: every operation is the back end's.
#include "draw2d/palette.h"

#include "object_model/exception/exception.h"

namespace draw2d {

// Answers each palette operation by throwing interface_only_exception, so a palette is of use only
// through a derived class that overrides the operations its callers need. No state is kept here,
// and the arguments are not looked at before the throw.
bool palette::create_palette(intptr_t) { throw interface_only_exception(get_app()); }
bool palette::reserved() { throw interface_only_exception(get_app()); }
int32 palette::get_entry_count() { throw interface_only_exception(get_app()); }
uint32 palette::get_palette_entries(uint32, uint32, void*) { throw interface_only_exception(get_app()); }
uint32 palette::set_palette_entries(uint32, uint32, const void*) { throw interface_only_exception(get_app()); }
bool palette::animate_palette(uint32, uint32, const void*) { throw interface_only_exception(get_app()); }
uint32 palette::get_nearest_palette_index(uint32) { throw interface_only_exception(get_app()); }
bool palette::resize_palette(uint32) { throw interface_only_exception(get_app()); }

}  // namespace draw2d
