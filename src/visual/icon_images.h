// Icon files read through FreeImage's ICO plug-in: one premultiplied dib per image size the file
// holds, with a usable alpha channel even for images that carry none.
#pragma once

#include <map>
#include <utility>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"

namespace file {
class file;
}

namespace visual {

using icon_sizes = std::map<std::pair<int32, int32>, smart_pointer<draw2d::dib>>;

// Every image of the icon file, keyed by (width, height); dibs are made through the context's
// factory. False when the file holds no icon image.
bool load_icon_images(file::file* source, const ::object* context, icon_sizes& images);

// An image drawn without alpha (every alpha byte 0) gets alpha 255 on every pixel that is not
// all zero; an image with any alpha keeps it.
void fix_icon_alpha(draw2d::dib* image);

}  // namespace visual
