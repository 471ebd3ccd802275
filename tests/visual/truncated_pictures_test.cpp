// Pictures whose bytes cannot hold what their headers claim: real files from ImageMagick, their
// sizes raised or their data cut, are refused by every loader (the saver's, the imaging service's
// by name and from memory, the animation loader and the component's decoder) before the claimed
// picture is allocated, while the same files whole still load.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "visual/dib_sp.h"
#include "visual/wic_codec.h"
#include "visual_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                                        void (*on_free)(const volatile void*));
#endif

using namespace visual_fixture;

namespace {

using bytes = std::vector<unsigned char>;

bytes made_by_convert(const scratch& dir, const std::string& options, const std::string& name) {
  EXPECT_EQ(run("convert -size 64x48 gradient:red-blue " + options + " '" + (dir / name) + "'"), 0) << name;
  return read_bytes(dir / name);
}

void put_le(bytes& b, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void put_be(bytes& b, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
}

// PNG's chunk checksum (CRC-32 of ISO 3309).
std::uint32_t crc32_of(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void save(const std::string& path, const bytes& b) { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size()); }

// The offset of the first JPEG segment with the marker.
std::size_t jpeg_segment(const bytes& b, unsigned char marker) {
  for (std::size_t at = 2; at + 4 <= b.size(); at += 2 + (b[at + 2] << 8 | b[at + 3]))
    if (b[at + 1] == marker) return at;
  return 0;
}

// The pictures of 16384 × 16384 that a few hundred bytes claim, as the name the loaders see.
std::vector<std::string> claims_beyond_their_bytes(const scratch& dir) {
  std::vector<std::string> names;
  bytes bmp = made_by_convert(dir, "-define bmp:format=bmp3", "real.bmp");
  put_le(bmp, 18, 16384, 4), put_le(bmp, 22, 16384, 4), put_le(bmp, 28, 32, 2);
  bmp.resize(154);
  save(dir / "claim.bmp", bmp);
  names.push_back("claim.bmp");

  bytes jpeg = made_by_convert(dir, "-quality 90", "real.jpg");
  const std::size_t frame = jpeg_segment(jpeg, 0xC0), scan = jpeg_segment(jpeg, 0xDA);
  EXPECT_TRUE(frame != 0 && scan != 0);
  put_be(jpeg, frame + 5, 16384, 2), put_be(jpeg, frame + 7, 16384, 2);
  jpeg.resize(scan + 2 + (jpeg[scan + 2] << 8 | jpeg[scan + 3]) + 8);
  save(dir / "claim.jpg", jpeg);
  names.push_back("claim.jpg");

  // The screen and the one frame raised; its data is the 64 × 48 picture's.
  bytes gif = made_by_convert(dir, "", "real.gif");
  std::size_t at = 13 + ((gif[10] & 0x80) != 0 ? 3u << ((gif[10] & 7) + 1) : 0);
  while (at < gif.size() && gif[at] == 0x21) {
    at += 2;
    while (gif[at] != 0) at += gif[at] + 1;
    ++at;
  }
  EXPECT_EQ(gif[at], 0x2C);
  put_le(gif, 6, 16384, 2), put_le(gif, 8, 16384, 2), put_le(gif, at + 5, 16384, 2), put_le(gif, at + 7, 16384, 2);
  save(dir / "claim.gif", gif);
  names.push_back("claim.gif");

  // A PNG whose header, checksum and all, claims the size over the small picture's data.
  bytes png = made_by_convert(dir, "-define png:color-type=2", "real.png");
  put_be(png, 16, 16384, 4), put_be(png, 20, 16384, 4);
  put_be(png, 29, crc32_of(png.data() + 12, 17), 4);
  save(dir / "claim.png", png);
  names.push_back("claim.png");

  // A text PPM: each sample costs at least a digit and a separator.
  const bytes ppm = made_by_convert(dir, "-depth 8 -compress none", "real.ppm");
  std::string text(ppm.begin(), ppm.end());
  const std::size_t size_at = text.find("64 48");
  EXPECT_NE(size_at, std::string::npos);
  text.replace(size_at, 5, "16384 16384");
  std::ofstream(dir / "claim.ppm", std::ios::binary) << text;
  names.push_back("claim.ppm");

  bytes dds = made_by_convert(dir, "-define dds:compression=dxt1", "real.dds");
  put_le(dds, 12, 16384, 4), put_le(dds, 16, 16384, 4);
  save(dir / "claim.dds", dds);
  names.push_back("claim.dds");
  return names;
}

// How many loaders took the file as a picture.
int loaders_taking(const std::string& path) {
  auto service = make_imaging();
  int taken = 0;
  visual::dib_sp holder(&context());
  taken += holder.load_from_file(var(string(path.c_str())), false, false) ? 1 : 0;
  auto d = make_dib();
  taken += service->load_dib(d, var(string(path.c_str()))) ? 1 : 0;
  const bytes content = read_bytes(path);
  auto m = make_dib();
  taken += load_memory(*service, m, content) ? 1 : 0;
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, content.data(), static_cast<memsize>(content.size()))));
  smart_pointer<visual::dib_sp::array> frames(adopt_new(new visual::dib_sp::array(nullptr)));
  // The animation loader keeps a record for a page it could not read, without a picture.
  service->load_gif_from_file(frames, file);
  bool shown = false;
  for (const auto& frame : frames->frames) shown = shown || (frame.is_set() && frame->image.is_set() && frame->image->m_cx > 0);
  taken += shown ? 1 : 0;
  auto w = make_dib();
  smart_pointer<memory_file> again(adopt_new(new memory_file(nullptr, content.data(), static_cast<memsize>(content.size()))));
  taken += visual::read_dib_with_wic(w, nullptr, smart_pointer<::file::file>(again.get())) ? 1 : 0;
  return taken;
}

#if defined(__SANITIZE_ADDRESS__)
std::atomic<std::size_t> g_largest{0};
void note_allocation(const volatile void*, std::size_t size) {
  std::size_t seen = g_largest.load();
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
void note_release(const volatile void*) {}
#endif

long peak_resident_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// In the child: no loader takes any of the files, and none of them asks for the claimed picture's
// memory (256 MB a copy at 32 bits, and the readers fill what they get). Under the sanitizers the
// largest block asked for tells it; in the optimised build the peak resident size, with the address
// space limited to 3 GB beyond what the process holds so that a loader that does allocate cannot
// take the machine's memory (a tighter limit would let the allocation fail quietly and hide it).
[[noreturn]] void refuse_within_bounded_memory(const scratch& dir, const std::vector<std::string>& names) {
  ::alarm(120);
  make_imaging();
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_install_malloc_and_free_hooks(&note_allocation, &note_release);
#else
  long pages = 0;
  if (std::ifstream statm("/proc/self/statm"); !(statm >> pages)) std::_Exit(3);
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{3} << 30);
  const rlimit bound{limit, limit};
  if (::setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(3);
#endif
  const long resident_before = peak_resident_kb();
  int taken = 0;
  for (const std::string& name : names) taken += loaders_taking(dir / name);
#if defined(__SANITIZE_ADDRESS__)
  if (g_largest.load() > (std::size_t{64} << 20)) std::_Exit(2);
#endif
  if (peak_resident_kb() - resident_before > 256 * 1024) std::_Exit(2);
  std::_Exit(taken == 0 ? 0 : 1);
}

}  // namespace

TEST(truncated_pictures, claims_far_beyond_their_bytes_are_refused_before_their_memory_is_asked_for) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch dir;
  const std::vector<std::string> names = claims_beyond_their_bytes(dir);
  for (const char* real : {"real.bmp", "real.jpg", "real.gif", "real.png", "real.ppm", "real.dds"}) {
    auto d = make_dib();
    EXPECT_TRUE(make_imaging()->load_dib(d, var(string((dir / real).c_str())))) << real;
    EXPECT_EQ(d->m_cx, 64) << real;
  }
  // 1: a loader took one; 2: a block of more than 64 MB was asked for; a signal: the memory bound.
  EXPECT_EXIT(refuse_within_bounded_memory(dir, names), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}

// Formats whose pixels take a known number of bytes need every one of them; a JPEG whose data
// stops inside the picture is refused once its decoder says so.
TEST(truncated_pictures, files_cut_short_of_their_pixels_are_refused_and_whole_ones_load) {
  scratch dir;
  const struct {
    const char* name;
    const char* options;
  } cases[] = {
      {"cut.bmp", "-define bmp:format=bmp3"},           {"cut.ppm", "-depth 8"}, {"cut.pgm", "-depth 8"}, {"cut.pbm", ""},
      {"cut.ras", "-compress none"},  {"cut.dds", "-define dds:compression=none"}, {"cut.jpg", "-quality 90"},
  };
  for (const auto& c : cases) {
    const bytes whole = made_by_convert(dir, c.options, c.name);
    auto d = make_dib();
    ASSERT_TRUE(load_memory(*make_imaging(), d, whole)) << c.name;
    EXPECT_EQ(d->m_cx, 64) << c.name;
    EXPECT_EQ(d->m_cy, 48) << c.name;
    save(dir / c.name, bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4)));
    EXPECT_EQ(loaders_taking(dir / c.name), 0) << c.name;
  }
}

// FreeImage's XBM reader waits for ever for values a file does not hold: such a file is refused
// before it is reached (in a child, so that a reader that hangs fails the test instead).
TEST(truncated_pictures, an_xbm_with_fewer_values_than_its_size_is_refused_at_once) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch dir;
  const bytes whole = made_by_convert(dir, "", "whole.xbm");
  auto d = make_dib();
  ASSERT_TRUE(make_imaging()->load_dib(d, var(string((dir / "whole.xbm").c_str()))));
  EXPECT_EQ(d->m_cx, 64);
  std::string text(whole.begin(), whole.end());
  text.resize(text.size() / 2);
  std::ofstream(dir / "cut.xbm", std::ios::binary) << text;
  std::ofstream(dir / "closed.xbm", std::ios::binary) << text << "};\n";
  EXPECT_EXIT(
      {
        ::alarm(60);
        std::_Exit(loaders_taking(dir / "cut.xbm") + loaders_taking(dir / "closed.xbm") == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}
