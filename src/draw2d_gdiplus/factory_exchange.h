// draw2d_gdiplus::factory_exchange: registers the GDI+ drawing classes in a factory, so that
// every draw2d object made through it is a GDI+ one.
#pragma once

#include "object_model/object.h"

class base_factory;

namespace draw2d_gdiplus {

class factory_exchange : virtual public ::object {
public:
  // Into the factory of the application's system (the process's default factory until
  // applications own systems).
  explicit factory_exchange(quelm::application* app);
  factory_exchange(quelm::application* app, base_factory& factory);

private:
  void register_classes(base_factory& factory);
};

}  // namespace draw2d_gdiplus
