// The raw pixel cache in front of the load: names that stay inside the cache folder, copies
// used while they read back whole, damaged or crafted copies replaced from the source.
#include "visual_fixture.h"
#include "streams/byte_ostream.h"
#include "values/var.h"

using namespace visual_fixture;

namespace {

TEST(image_cache, names_are_rewritten_and_never_climb_out_of_the_folder) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"c:\\img\\a.png", "c/_/img/a.png"},
      {"scheme://host/a.png", "scheme/_/host/a.png"},
      {"scheme://host/../../x", "scheme/_/host/x"},
      {"/home/u/../../../etc/passwd", "home/u/etc/passwd"},
      {"./a//b/./c.png", "a/b/c.png"},
      {"..", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(visual::cache_relative_name(c.path).c_str(), c.name) << c.path;
  auto service = make_imaging();
  service->set_cache_folder("/tmp/cache_root");
  EXPECT_STREQ(service->cache_path("scheme://host/../../x").c_str(), "/tmp/cache_root/scheme/_/host/x.dib");
  EXPECT_TRUE(service->cache_path("../..").is_empty());
}

std::string cached_file(const scratch& dir, const std::string& image) {
  return dir / ("cache" + image + ".dib");
}

// The bytes a dib of that size serialises to: what a whole cache copy holds.
std::size_t serialised_size(int32 cx, int32 cy) {
  memory_file bytes(nullptr);
  file::byte_ostream out(&bytes);
  make_dib(cx, cy)->write(out);
  return bytes.get_size();
}

TEST(image_cache, a_copy_is_used_while_whole_and_replaced_when_damaged) {
  scratch dir;
  const std::string image = dir / "red.png";
  ASSERT_EQ(run("convert -size 4x3 xc:red PNG32:" + image), 0);
  auto service = make_imaging();
  service->set_cache_folder((dir / "cache").c_str());
  auto d = make_dib();
  ASSERT_TRUE(service->load_dib_cached(d, true, var(string(image.c_str()))));
  const std::string copy = cached_file(dir, image);
  ASSERT_EQ(read_bytes(copy).size(), serialised_size(4, 3));

  // The source changes; the copy is still what a cached load answers.
  ASSERT_EQ(run("convert -size 2x2 xc:blue PNG32:" + image), 0);
  auto again = make_dib();
  ASSERT_TRUE(service->load_dib_cached(again, true, var(string(image.c_str()))));
  EXPECT_EQ(again->m_cx, 4);
  EXPECT_EQ(px(again, 0, 0), bgra(0, 0, 255, 255));

  // Cut short, padded, or claiming a size it does not hold: loaded from the source and rewritten.
  const auto whole = read_bytes(copy);
  const std::vector<std::vector<unsigned char>> damaged = {
      std::vector<unsigned char>(whole.begin(), whole.end() - 5),
      [&] { auto v = whole; v.push_back(0); return v; }(),
      {0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0, 0, 1, 2, 3, 4},
      {},
  };
  for (const auto& bytes : damaged) {
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto fresh = make_dib();
    ASSERT_TRUE(service->load_dib_cached(fresh, true, var(string(image.c_str())))) << bytes.size();
    EXPECT_EQ(fresh->m_cx, 2) << bytes.size();
    EXPECT_EQ(px(fresh, 1, 1), bgra(255, 0, 0, 255)) << bytes.size();
    EXPECT_EQ(read_bytes(copy).size(), serialised_size(2, 2)) << bytes.size();
  }
}

TEST(image_cache, files_held_by_a_var_and_loads_with_the_cache_off_write_no_copy) {
  scratch dir;
  const std::string image = dir / "g.png";
  ASSERT_EQ(run("convert -size 3x3 xc:green PNG32:" + image), 0);
  auto service = make_imaging();
  service->set_cache_folder((dir / "cache").c_str());
  auto d = make_dib();
  ASSERT_TRUE(load_memory(*service, d, read_bytes(image)));
  ASSERT_TRUE(service->load_dib_cached(d, false, var(string(image.c_str()))));
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr)));
  const auto bytes = read_bytes(image);
  file->write(bytes.data(), static_cast<memsize>(bytes.size()));
  ASSERT_TRUE(service->load_dib_cached(d, true, var(static_cast<::object*>(file.get()))));
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
  // A missing source is a failed load, with or without the cache.
  EXPECT_FALSE(service->load_dib_cached(d, true, var(string((dir / "none.png").c_str()))));
}

}  // namespace
