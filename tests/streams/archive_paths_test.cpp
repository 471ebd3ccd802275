// Archives and streams addressed by file::path: folders into archives and back through the
// compression department, extraction that writes nothing outside its folder (an archive made by
// Info-ZIP's zip with hostile names), and file streams that open archive entries through the
// application's file service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "filesystem/listing.h"
#include "filesystem/path.h"
#include "quelm/application.h"
#include "streams/compress/compress_department.h"
#include "streams/file_istream.h"
#include "streams/zip/in_file.h"
#include "streams/zip/util.h"
#include "tests/streams/stream_test.h"

namespace {

std::string read_entry(const std::string& archive_path) {
  zip::InFile stream(nullptr);
  if (!stream.open(archive_path.c_str())) return "<no entry>";
  std::string text(static_cast<std::size_t>(stream.get_length()), '\0');
  if (!text.empty() && stream.read(text.data(), static_cast<memsize>(text.size())) != text.size()) return "<short>";
  return text;
}

std::vector<std::string> files_below(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

TEST(archive_paths, a_folder_zipped_by_path_unzips_beside_its_archive) {
  const std::string folder = scratch("round");
  put(folder + "/src/a.txt", "alpha");
  put(folder + "/src/sub/b.txt", std::string(70000, 'b'));
  put(folder + "/src/sub/deeper/c.bin", std::string("\0\xFF\x01", 3));
  zorth::compress_department department(nullptr);
  const file::path archive((folder + "/out/pack.zip").c_str());
  ASSERT_TRUE(department.zip(archive, file::path((folder + "/src/").c_str()), nullptr));
  EXPECT_EQ(read_entry(folder + "/out/pack.zip:a.txt"), "alpha");
  EXPECT_EQ(read_entry(folder + "/out/pack.zip:sub/b.txt"), std::string(70000, 'b'));
  EXPECT_EQ(read_entry(folder + "/out/pack.zip:sub/deeper/c.bin"), std::string("\0\xFF\x01", 3));

  // The archive lists as a folder into a file listing.
  zip::Util util;
  file::listing top;
  top.set_request(archive, false);
  ASSERT_TRUE(util.ls(nullptr, top));
  ASSERT_EQ(top.get_size(), 1);  // the folder "sub" has no entry of its own
  EXPECT_EQ(std::string(top.element_at(0).relative().c_str()), "a.txt");
  EXPECT_EQ(top.element_at(0).size(), 5);
  file::listing below;
  below.set_request(file::path((folder + "/out/pack.zip:sub").c_str()), true);
  EXPECT_FALSE(util.ls(nullptr, below));  // zip stores no entry of the folder itself

  ASSERT_TRUE(department.unzip_to_folder(archive, nullptr));
  EXPECT_EQ(files_below(folder + "/out/pack"), (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/deeper/c.bin"}));
  EXPECT_EQ(get(folder + "/out/pack/sub/b.txt"), std::string(70000, 'b'));

  // No folder: an empty archive that still opens, and false. No ".zip": nothing to unpack into.
  const file::path empty((folder + "/out/empty.zip").c_str());
  EXPECT_FALSE(department.zip(empty, file::path((folder + "/absent").c_str()), nullptr));
  EXPECT_EQ(std::system(("python3 -c 'import sys,zipfile; assert zipfile.ZipFile(sys.argv[1]).namelist()==[]' '" +
                         std::string(empty.c_str()) + "'")
                            .c_str()),
            0);
  EXPECT_FALSE(department.unzip_to_folder(file::path((folder + "/src/a.txt").c_str()), nullptr));
}

TEST(archive_paths, extraction_of_an_info_zip_archive_writes_nothing_outside_its_folder) {
  const std::string folder = scratch("slip");
  const std::string work = folder + "/work/in";
  put(work + "/ok.txt", "ok");
  put(work + "/data/x.bin", "x");
  put(folder + "/work/up.txt", "up");
  put(work + "/..\\bs.txt", "bs");
  put(work + "/_abs.txt", "abs");
  // zip keeps "../" in the names it is given; it drops a leading '/', so "/abs.txt" is made by
  // renaming "_abs.txt" in place (the name is in the local and the central header).
  const std::string zipped = folder + "/hostile.zip";
  ASSERT_EQ(std::system(("cd '" + work + "' && zip -q '" + zipped +
                         "' ok.txt data/x.bin ../up.txt data/../../up.txt '..\\bs.txt' _abs.txt")
                            .c_str()),
            0);
  std::string bytes = get(zipped);
  int renamed = 0;
  for (std::size_t at = bytes.find("_abs.txt"); at != std::string::npos; at = bytes.find("_abs.txt", at)) {
    bytes[at] = '/';
    ++renamed;
  }
  ASSERT_EQ(renamed, 2);
  const std::string pack = folder + "/deep/place/pack.zip";
  put(pack, bytes);
  // The hostile names are really there, as unzip reads them.
  ASSERT_EQ(std::system(("unzip -Z1 '" + pack + "' > '" + folder + "/names'").c_str()), 0);
  EXPECT_EQ(get(folder + "/names"), "ok.txt\ndata/x.bin\n../up.txt\ndata/../../up.txt\n..\\bs.txt\n/abs.txt\n");

  // Every refused name makes the result false; the sound entries are still written.
  zorth::compress_department department(nullptr);
  EXPECT_FALSE(department.unzip_to_folder(file::path(pack.c_str()), nullptr));
  EXPECT_EQ(files_below(folder + "/deep/place/pack"), (std::vector<std::string>{"data/x.bin", "ok.txt"}));
  EXPECT_EQ(get(folder + "/deep/place/pack/ok.txt"), "ok");
  for (const char* outside : {"/deep/place/up.txt", "/deep/up.txt", "/deep/place/bs.txt", "/deep/place/abs.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(folder + outside)) << outside;
  }
  EXPECT_FALSE(std::filesystem::exists("/abs.txt"));

  // With a prefix, what is left of "data/../../up.txt" climbs out too.
  zip::Util util;
  const std::vector<string> prefixes{"DATA/"};
  const file::path only((folder + "/only").c_str());
  EXPECT_FALSE(util.extract_all(nullptr, only, file::path(pack.c_str()), &prefixes));
  EXPECT_EQ(files_below(folder + "/only"), (std::vector<std::string>{"x.bin"}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/up.txt"));
}

TEST(archive_paths, file_streams_of_an_application_open_archive_entries) {
  const std::string folder = scratch("streams");
  put(folder + "/src/dir/e.txt", "entry");
  zorth::compress_department department(nullptr);
  const std::string pack = folder + "/pack.zip";
  ASSERT_TRUE(department.zip(file::path(pack.c_str()), file::path((folder + "/src").c_str()), nullptr));
  quelm::application app;
  file::file_istream in(file::path((pack + ":dir/e.txt").c_str()), file::open_binary, &app);
  ASSERT_TRUE(in.has_file());
  char back[5];
  ASSERT_EQ(in.read(back, 5), 5u);
  EXPECT_EQ(std::string(back, 5), "entry");
  // Without an application a path is a local file only.
  file::file_istream local(file::path((pack + ":dir/e.txt").c_str()), file::open_binary);
  EXPECT_TRUE(local.is_null());
  EXPECT_TRUE(local.fail());
}
