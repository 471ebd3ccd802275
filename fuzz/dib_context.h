// The object the drawing fuzz targets allocate dibs through: the GDI+ back end registered once in
// the default factory (no application).
#pragma once

#include "draw2d_gdiplus/factory_exchange.h"
#include "object_model/object.h"

inline ::object& dib_context() {
  static ::object* holder = [] {
    draw2d_gdiplus::factory_exchange registration(nullptr);
    return new ::object();
  }();
  return *holder;
}
