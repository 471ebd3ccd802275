// Decoding every sprite frame of the saver's archive into premultiplied dibs: our FreeImage road
// (memory file, load by content, 32-bit conversion, row flip, premultiplication) beside libpng's
// simplified API and the cairo decoder on the same bytes in the same run.
#include <minizip/unzip.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "../paired_report.h"
#include "draw2d/dib.h"
#include "draw2d_gdiplus/factory_exchange.h"
#include "platform/gdiplus/png_memory.h"
#include "streams/memory_file.h"
#include "values/var.h"
#include "visual/imaging.h"

namespace {

::object& context() {
  // The static is initialised on the first call, so the factory registration and the FreeImage
  // start-up run once, before new_dib allocates its first dib. The object is never deleted, so
  // references to it hold until the process ends.
  static ::object* holder = [] {
    draw2d_gdiplus::factory_exchange registration(nullptr);
    visual::freeimage_start();
    return new ::object();
  }();
  return *holder;
}

// The PNG entries under characters/ of the archive, read once.
const std::vector<std::vector<unsigned char>>& frames() {
  // If the archive can't be opened the list stays empty, and report turns that into a benchmark
  // error.
  static const std::vector<std::vector<unsigned char>> all = [] {
    std::vector<std::vector<unsigned char>> found;
    unzFile zip = unzOpen64(SKIPLETS_ARCHIVE_PATH);
    if (zip == nullptr) return found;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
      char name[512];
      unz_file_info64 info{};
      if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
      const std::string n(name);
      // rfind with position 0 tests only the start of the name, so it acts as a prefix check. The
      // suffix check is case-sensitive: "characters/a/1.png" passes, "characters/a/1.PNG" does
      // not.
      if (n.rfind("characters/", 0) != 0 || n.size() < 4 || n.substr(n.size() - 4) != ".png") continue;
      std::vector<unsigned char> bytes(info.uncompressed_size);
      if (unzOpenCurrentFile(zip) != UNZ_OK) continue;
      const int got = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
      unzCloseCurrentFile(zip);
      // A negative error code or a short read fails this comparison, so a partly read entry is
      // dropped.
      if (got == static_cast<int>(bytes.size())) found.push_back(std::move(bytes));
    }
    unzClose(zip);
    return found;
  }();
  return all;
}

smart_pointer<draw2d::dib> new_dib() {
  smart_pointer<draw2d::dib> d;
  d.alloc(&context());
  return d;
}

// Each caller zeroes its pixel sum at the start of an iteration, so the counter holds one pass
// over the frames, however many iterations ran.
void report(benchmark::State& state, int64_t pixels) {
  state.counters["frames"] = static_cast<double>(frames().size());
  state.counters["pixels"] = static_cast<double>(pixels);
  if (frames().empty()) state.SkipWithError("no frames: build the skiplets_archive target");
}

void freeimage_road(benchmark::State& state) {
  smart_pointer<::imaging> service(adopt_new(new ::imaging(nullptr)));
  int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const auto& bytes : frames()) {
      smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
      auto d = new_dib();
      if (!service->load_dib(d, var(static_cast<::object*>(file.get())))) state.SkipWithError("a frame did not load");
      // Widening before the multiplication keeps the product out of 32-bit arithmetic.
      pixels += static_cast<int64_t>(d->m_cx) * d->m_cy;
      benchmark::DoNotOptimize(d->get_data());
    }
  }
  report(state, pixels);
}

void libpng_simplified(benchmark::State& state) {
  int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const auto& bytes : frames()) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) state.SkipWithError("libpng refused a frame");
      // Set after the header is read, because png_image_begin_read_from_memory fills in format
      // with the file's own; png_image_finish_read then converts to this one.
      image.format = PNG_FORMAT_BGRA;
      auto d = new_dib();
      d->create(static_cast<int32>(image.width), static_cast<int32>(image.height));
      d->map();
      // The stride counts components, which are single bytes in this format. This call also frees
      // libpng's read state.
      png_image_finish_read(&image, nullptr, d->get_data(), d->m_scan, nullptr);
      // libpng delivers 8-bit colour with straight alpha, so premultiplying is a separate step
      // within the timing.
      d->premultiply_trimmed();
      pixels += static_cast<int64_t>(d->m_cx) * d->m_cy;
      benchmark::DoNotOptimize(d->get_data());
    }
  }
  report(state, pixels);
}

void cairo_decoder(benchmark::State& state) {
  int64_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const auto& bytes : frames()) {
      platform::decoded_image image;
      if (!platform::decode_png_memory(bytes.data(), bytes.size(), image)) state.SkipWithError("cairo refused a frame");
      auto d = new_dib();
      d->create(image.width, image.height);
      d->map();
      // The source rows are packed without padding. The source offset counts elements while memcpy
      // counts bytes: at width 100, row 3 starts at element 300 and copies 400 bytes.
      for (int y = 0; y < image.height; ++y)
        std::memcpy(d->pixel_row(y), image.pixels.data() + static_cast<std::size_t>(y) * image.width, static_cast<std::size_t>(image.width) * 4);
      pixels += static_cast<int64_t>(d->m_cx) * d->m_cy;
      benchmark::DoNotOptimize(d->get_data());
    }
  }
  report(state, pixels);
}

}  // namespace

// The three names share a suffix, so one filter on "decode_all_frames" runs them together.
BENCHMARK(freeimage_road)->Name("ours/decode_all_frames")->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_simplified)->Name("libpng_simplified/decode_all_frames")->Unit(benchmark::kMillisecond);
BENCHMARK(cairo_decoder)->Name("cairo/decode_all_frames")->Unit(benchmark::kMillisecond);
