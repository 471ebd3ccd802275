// draw2d_gdiplus::factory_exchange: the ten rows of the back end's registration.
#include "draw2d_gdiplus/factory_exchange.h"

#include "draw2d_gdiplus/bitmap.h"
#include "draw2d_gdiplus/brush.h"
#include "draw2d_gdiplus/dib.h"
#include "draw2d_gdiplus/font.h"
#include "draw2d_gdiplus/graphics.h"
#include "draw2d_gdiplus/palette.h"
#include "draw2d_gdiplus/path.h"
#include "draw2d_gdiplus/pen.h"
#include "draw2d_gdiplus/printer.h"
#include "draw2d_gdiplus/region.h"
#include "object_model/factory.h"
#include "platform/debug/debug.h"

namespace draw2d_gdiplus {

// Construction is the whole registration: the rows go into the factory that default_factory()
// returns, and nothing further has to be called on the object.
factory_exchange::factory_exchange(quelm::application* app) : ::object(app) { register_classes(default_factory()); }

factory_exchange::factory_exchange(quelm::application* app, base_factory& factory) : ::object(app) { register_classes(factory); }

// Each row keys a GDI+ class by the type record of the framework type it implements, so a request
// for draw2d::pen resolves to draw2d_gdiplus::pen. Another drawing class needs a row of its own
// here, with the implementation as template argument and the framework type in get_type_record.
void factory_exchange::register_classes(base_factory& factory) {
  factory.set_cloneable<draw2d_gdiplus::dib>(get_type_record<draw2d::dib>());
  factory.set_cloneable<draw2d_gdiplus::graphics>(get_type_record<draw2d::graphics>());
  factory.set_cloneable<draw2d_gdiplus::bitmap>(get_type_record<draw2d::bitmap>());
  factory.set_cloneable<draw2d_gdiplus::pen>(get_type_record<draw2d::pen>());
  factory.set_cloneable<draw2d_gdiplus::brush>(get_type_record<draw2d::brush>());
  factory.set_cloneable<draw2d_gdiplus::palette>(get_type_record<draw2d::palette>());
  factory.set_cloneable<draw2d_gdiplus::region>(get_type_record<draw2d::region>());
  factory.set_cloneable<draw2d_gdiplus::font>(get_type_record<draw2d::font>());
  factory.set_cloneable<draw2d_gdiplus::path>(get_type_record<draw2d::path>());
  // The printer is keyed by quelm::printer, not by a draw2d type as in the rows above.
  factory.set_cloneable<draw2d_gdiplus::printer>(get_type_record<quelm::printer>());
}

}  // namespace draw2d_gdiplus
