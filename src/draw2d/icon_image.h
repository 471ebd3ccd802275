// The image of an icon at a size, as the icon layer above the drawing back end makes it: that layer
// sets the source when it makes its first icon, and the back end's icon drawing asks it.
#pragma once

#include "object_model/types.h"

namespace visual {
class icon;
}

namespace draw2d {

class dib;

using icon_image_source = dib* (*)(visual::icon* icon, int32 cx, int32 cy);

void set_icon_image_source(icon_image_source source);
// The icon's dib of cx × cy; null without an icon or a source.
dib* icon_image(visual::icon* icon, int32 cx, int32 cy);

}  // namespace draw2d
