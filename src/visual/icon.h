// visual::icon: a native icon for the drawing layer, its natural size, the handles it loaded from
// an icon file (one per square size) and a 32-bit dib per requested size, drawn on first request
// with a usable alpha channel even for icons without one.
#pragma once

#include <map>
#include <utility>

#include "draw2d/dibmap.h"
#include "object_model/object.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"
#include "values/point.h"

namespace visual {

// An icon's width, height and bits per pixel: those of its colour bitmap, or for a monochrome
// icon its mask's width, half its height and 1; all zero for no icon.
struct icon_metrics {
  int32 cx = 0, cy = 0, bits = 0;
};
icon_metrics get_icon_size(HICON icon);

// An image drawn without alpha (every alpha byte 0) gets alpha 255 on every pixel that is not
// all zero; an image with any alpha keeps it.
void fix_icon_alpha(draw2d::dib* image);

class icon : virtual public ::object {
public:
  // The factory's form: no icon.
  explicit icon(quelm::application* app = nullptr);
  // Over a handle the caller keeps: nothing of it is destroyed with the icon.
  icon(quelm::application* app, HICON handle);
  ~icon() override;
  icon(const icon&) = delete;
  icon& operator=(const icon&) = delete;

  // The natural size of the current icon, and its image at that size.
  virtual void on_update_icon();
  // The dib of that size, drawn once; empty when the icon cannot be drawn. The drawing back end
  // below this layer reaches it through draw2d::icon_image.
  draw2d::dib* get_image(int32 cx, int32 cy);
  ::size get_size() const { return m_size; }
  HICON get_hicon() const { return m_hicon; }
  // Every size of 16, 24, 32, 48 and 256 the file holds, the largest current; true when an icon is
  // current afterwards.
  bool load_file(const string& path);
  // The file the application's resource files ("matter") hold under the name.
  bool load_matter(const string& name);
  bool load_app_icon() { return load_matter("main/icon.ico"); }

  HICON m_hicon = nullptr;
  std::map<std::pair<int32, int32>, HICON> m_icons;
  bool m_destroy_handles = true;
  string m_name;
  ::size m_size{0, 0};
  draw2d::dibmap m_images;
};

}  // namespace visual
