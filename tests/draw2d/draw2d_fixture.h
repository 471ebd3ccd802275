// What the drawing tests share: the GDI+ back end registered in the default factory, dibs made
// through it, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d_gdiplus/factory_exchange.h"
#include "platform/gdiplus/gdiplus.h"
#include "text/unicode/wstring.h"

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

// Premultiplied BGRA pixels, rows of cx, against the golden picture tests/draw2d/data/<name>.png
// (written there instead, answering 0, with SKIPLETS_WRITE_GOLDENS=1): how many pixels have a
// channel that differs by more than the fuzz, as `compare -metric AE -fuzz` counts them; -1 when
// the golden cannot be read.
inline int golden_difference(const uint32* pixels, int32 cx, int32 cy, const std::string& name, int fuzz) {
  const wstring path((std::string(TEST_DATA_DIR) + "/" + name + ".png").c_str());
  const char* write = std::getenv("SKIPLETS_WRITE_GOLDENS");
  if (write != nullptr && std::string(write) == "1") {
    std::vector<uint32> copy(pixels, pixels + static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy));
    GpBitmap* made = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(cx, cy, cx * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(copy.data()), &made),
              Ok);
    EXPECT_EQ(GdipSaveImageToFile(reinterpret_cast<GpImage*>(made), path.c_str(), nullptr, nullptr), Ok);
    GdipDisposeImage(reinterpret_cast<GpImage*>(made));
    return 0;
  }
  GpBitmap* golden = nullptr;
  if (GdipCreateBitmapFromFile(path.c_str(), &golden) != Ok) return -1;
  UINT width = 0, height = 0;
  GdipGetImageWidth(reinterpret_cast<GpImage*>(golden), &width);
  GdipGetImageHeight(reinterpret_cast<GpImage*>(golden), &height);
  int count = -1;
  if (width == static_cast<UINT>(cx) && height == static_cast<UINT>(cy)) {
    count = 0;
    BitmapData data{};
    const GpRect all{0, 0, cx, cy};
    GdipBitmapLockBits(golden, &all, ImageLockModeRead, PixelFormat32bppPARGB, &data);
    for (int32 y = 0; y < cy; ++y)
      for (int32 x = 0; x < cx; ++x) {
        const uint32 g = static_cast<const uint32*>(data.Scan0)[y * data.Stride / 4 + x];
        const uint32 m = pixels[y * cx + x];
        for (int k = 0; k < 4; ++k)
          if (std::abs(static_cast<int>((g >> (8 * k)) & 0xFF) - static_cast<int>((m >> (8 * k)) & 0xFF)) > fuzz) {
            ++count;
            break;
          }
      }
    GdipBitmapUnlockBits(golden, &data);
  }
  GdipDisposeImage(reinterpret_cast<GpImage*>(golden));
  return count;
}

}  // namespace draw2d_fixture
