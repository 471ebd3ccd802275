// What the drawing tests share: the GDI+ back end registered in the default factory, dibs made
// through it, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d_gdiplus/factory_exchange.h"
#include "platform/gdiplus/gdiplus.h"

namespace draw2d_fixture {

// GDI+ ends with the tests, as it ends with the module: its font caches go with it.
class gdiplus_environment : public ::testing::Environment {
public:
  void TearDown() override { GdiplusShutdown(0); }
};

// The object every test allocates through (no application: the default factory).
inline ::object& context() {
  static ::object* holder = [] {
    draw2d_gdiplus::factory_exchange registration(nullptr);
    ::testing::AddGlobalTestEnvironment(new gdiplus_environment);
    return new ::object();
  }();
  return *holder;
}

template <class T>
smart_pointer<T> make() {
  smart_pointer<T> made;
  made.alloc(&context());
  return made;
}

inline smart_pointer<draw2d::dib> make_dib(int32 cx, int32 cy, uint32 fill = 0) {
  smart_pointer<draw2d::dib> d = make<draw2d::dib>();
  EXPECT_TRUE(d->create(cx, cy));
  d->fill(fill);
  return d;
}

inline uint32 px(draw2d::dib* d, int32 x, int32 y) {
  d->map();
  return d->pixel_row(y)[x];
}

inline void set_px(draw2d::dib* d, int32 x, int32 y, uint32 value) {
  d->map();
  d->pixel_row(y)[x] = value;
}

inline uint32 bgra(int b, int g, int r, int a) {
  return static_cast<uint32>(a) << 24 | static_cast<uint32>(r) << 16 | static_cast<uint32>(g) << 8 | static_cast<uint32>(b);
}

}  // namespace draw2d_fixture
