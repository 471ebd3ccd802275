// What the visual tests share: dibs through the GDI+ back end in the default factory, an imaging
// service, ImageMagick as the oracle that writes fixtures, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "tests/draw2d/draw2d_fixture.h"
#include "streams/memory_file.h"
#include "values/var.h"
#include "visual/imaging.h"

namespace visual_fixture {

// The drawing tests' object, with the imaging service started once.
inline ::object& context() {
  ::object& drawing = draw2d_fixture::context();
  static const bool started = [] {
    visual::freeimage_start();
    return true;
  }();
  (void)started;
  return drawing;
}

inline smart_pointer<draw2d::dib> make_dib(int32 cx = 0, int32 cy = 0, uint32 fill = 0) {
  smart_pointer<draw2d::dib> d;
  d.alloc(&context());
  if (cx > 0 && cy > 0) {
    EXPECT_TRUE(d->create(cx, cy));
    d->fill(fill);
  }
  return d;
}

inline smart_pointer<::imaging> make_imaging() {
  context();
  return smart_pointer<::imaging>(adopt_new(new ::imaging(nullptr)));
}

inline uint32 px(draw2d::dib* d, int32 x, int32 y) {
  d->map();
  return d->pixel_row(y)[x];
}

inline uint32 bgra(int b, int g, int r, int a) {
  return static_cast<uint32>(a) << 24 | static_cast<uint32>(r) << 16 | static_cast<uint32>(g) << 8 | static_cast<uint32>(b);
}

// A folder of the test's own, removed with it.
class scratch {
public:
  scratch() {
    char pattern[] = "/tmp/visual_test_XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~scratch() { std::filesystem::remove_all(m_path); }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// Runs a command line of the oracle tools; its exit code.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

inline std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The straight RGBA bytes of an image, rows top-down, as ImageMagick reads it.
inline std::vector<unsigned char> oracle_rgba(const std::string& image, int& width, int& height) {
  const std::string size = capture("identify -format '%w %h' '" + image + "[0]'");
  if (std::sscanf(size.c_str(), "%d %d", &width, &height) != 2) return {};
  const std::string raw = capture("convert '" + image + "[0]' -depth 8 rgba:-");
  return std::vector<unsigned char>(raw.begin(), raw.end());
}

// Premultiplied as the loader does: a × c >> 8, alpha 0 clears.
inline uint32 premultiplied(const unsigned char* rgba) {
  const unsigned a = rgba[3];
  if (a == 0) return 0;
  if (a == 255) return bgra(rgba[2], rgba[1], rgba[0], 255);
  return bgra(rgba[2] * a >> 8, rgba[1] * a >> 8, rgba[0] * a >> 8, a);
}

// Loads bytes through a memory file, as the saver hands an archive entry over.
inline bool load_memory(::imaging& service, draw2d::dib* target, const std::vector<unsigned char>& bytes) {
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
  return service.load_dib(target, var(static_cast<::object*>(file.get())));
}

}  // namespace visual_fixture
