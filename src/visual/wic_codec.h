// The second image codec, over the imaging component: still images into dibs and dibs into
// PNG, BMP, GIF or JPEG, and animated GIF files into frame arrays with the halo around their
// transparent areas turned into partial transparency.
#pragma once

#include "containers/smart_pointer.h"
#include "object_model/types.h"

namespace draw2d {
class dib;
}

namespace file {
class file;
}

namespace quelm {
class application;
}

class object;
struct IWICImagingFactory;
struct IWICBitmapDecoder;
struct IWICMetadataQueryReader;

namespace visual {

class dib_sp_array;
struct image_save_options;

// Frame 0 of the file into the dib: the component's 32-bit BGRA, colour not premultiplied. False
// when nothing could be decoded, converted or copied.
bool read_dib_with_wic(draw2d::dib* target, quelm::application* app, smart_pointer<::file::file> file);
// The dib encoded as the options' type (default PNG), appended to the file. False, with nothing
// written, when any step of the encoding fails.
bool write_dib_with_wic(draw2d::dib* source, const image_save_options* options, smart_pointer<::file::file> file,
                        quelm::application* app);

// Every frame of a GIF file, composed on the canvas of the display size; dibs are made through
// the owner's application. False when the file cannot be opened as GIF.
bool load_gif_with_wic(dib_sp_array* frames, const ::object* owner, smart_pointer<::file::file> file);
// The background index, the global palette and the background colour; a failure code when the
// file has no global colour table or background index.
int32 read_gif_background(dib_sp_array* frames, IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                          IWICMetadataQueryReader* reader);
// One frame into its record (which must exist), composed on the canvas.
void decode_gif_frame(draw2d::dib* canvas, dib_sp_array* frames, IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                      int32 index);

}  // namespace visual
