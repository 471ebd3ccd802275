// The screen saver's road: an archive held in a memory file, listed recursively, each entry
// found with either separator and any letter case and read whole in one read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "object_model/exception/file_exception.h"
#include "object_model/memory/memory.h"
#include "streams/memory_file.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/in_file.h"
#include "streams/zip/zip_memory_file.h"
#include "zip_test_support.h"

// Drives zip::InFile and zip::memory_file over a fixture archive and over archives built on the
// spot by python and Info-ZIP. Most tests take the same path: bytes go into a memory file, an
// InFile opens over it, and entries are then listed, or located and read. An entry must be located
// before its length is asked or it is read or sought, since those calls act on the located entry.
// Expected contents are recomputed from a seed or an index, not stored. The memory file is
// declared before the archive that reads it, so it is destroyed after it.
int unz_close_for_test(void* reader);

namespace {

// A seed and a size are enough to make an entry's bytes again with zip_test::pattern. The name
// keeps the archive's own spelling, with its '/' separators and capitals.
struct road_entry {
  const char* name;
  int seed;
  std::size_t size;
};

// road.zip was made with Info-ZIP zip from these contents (zip_test::pattern).
const road_entry road_entries[] = {
    {"characters/1/character1_00.png", 1, 3000},
    {"characters/1/character1_01.png", 2, 70000},
    {"characters/12/x_03.png", 3, 1},
    {"music/Song.MP3", 5, 200000},
};

// The vector dies on return while the tests go on reading the file, so the memory file must not
// depend on this buffer afterwards.
smart_pointer<memory_file> road_file() {
  const std::vector<unsigned char> bytes = zip_test::fixture("road.zip");
  return smart_pointer<memory_file>(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
}

// Only ASCII letters are raised, by their distance from 'a', so the locale plays no part:
// music/Song.MP3 becomes MUSIC\SONG.MP3.
std::string upper_and_backslashed(const char* name) {
  std::string text(name);
  for (char& c : text) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

TEST(zip_road, lists_every_entry_with_folder_flags_and_sizes) {
  smart_pointer<memory_file> file = road_file();
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0));
  zip::entry_listing listing;
  listing.recursive = true;
  archive.list(listing);
  // The four files make half of the items; the other four are the folders on their paths:
  // characters, characters/1, characters/12 and music.
  ASSERT_EQ(listing.items.size(), 8u);
  const int folder = listing.find("characters");
  // A negative index means not found, so the test has to stop here before items is subscripted
  // with it.
  ASSERT_GE(folder, 0);
  EXPECT_TRUE(listing.items[folder].folder);
  for (const road_entry& entry : road_entries) {
    const int at = listing.find(entry.name);
    ASSERT_GE(at, 0) << entry.name;
    EXPECT_FALSE(listing.items[at].folder);
    EXPECT_EQ(listing.items[at].size, entry.size);
  }
}

TEST(zip_road, each_entry_reads_whole_in_one_read_under_any_separator_and_case) {
  smart_pointer<memory_file> file = road_file();
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0));
  for (const road_entry& entry : road_entries) {
    for (const std::string& name : {std::string(entry.name), upper_and_backslashed(entry.name)}) {
      ASSERT_TRUE(archive.locate(name.c_str())) << name;
      ASSERT_EQ(archive.get_length(), static_cast<filesize>(entry.size));
      memory block;
      ASSERT_TRUE(block.allocate(static_cast<uint32>(entry.size)));
      // One call must deliver the whole entry, 200000 bytes for music/Song.MP3, so a read may not
      // stop early at some inner buffer's edge.
      ASSERT_EQ(archive.read(block.get_data(), block.get_size()), entry.size);
      EXPECT_EQ(std::memcmp(block.get_data(), zip_test::pattern(entry.seed, entry.size).data(), entry.size), 0) << name;
      char more = 0;
      // At the end of the entry a read answers 0, which is what a loop over read stops on.
      EXPECT_EQ(archive.read(&more, 1), 0u);
    }
  }
  // Its neighbours _00 and _01 exist, so a lookup that compared only the start of a name would
  // wrongly succeed here.
  EXPECT_FALSE(archive.locate("characters/1/character1_02.png"));
}

TEST(zip_road, a_listing_after_a_locate_covers_the_whole_directory_and_keeps_the_entry) {
  smart_pointer<memory_file> file = road_file();
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0));
  ASSERT_TRUE(archive.locate("music/song.mp3"));
  char head[10];
  // This leaves the entry at offset 10, so the listing below runs in the middle of a read.
  ASSERT_EQ(archive.read(head, sizeof head), sizeof head);
  zip::entry_listing top;
  archive.list(top);
  ASSERT_EQ(top.items.size(), 2u);  // characters/ and music/
  EXPECT_GE(top.find("characters"), 0);
  EXPECT_GE(top.find("music"), 0);
  // The entry read on where it stood.
  char next[10];
  ASSERT_EQ(archive.read(next, sizeof next), sizeof next);
  // The 20 bytes span both reads, and the last 10 are due now. Byte 10 is (10 / 3) * 5 + 10 = 25,
  // while an entry that had started over would give 0.
  EXPECT_EQ(std::memcmp(next, zip_test::pattern(5, 20).data() + 10, 10), 0);
}

TEST(zip_road, bytes_that_are_no_archive_fail_to_open) {
  // The first two samples are shorter than the 22-byte record that ends even an empty zip; the
  // third, with 40 bytes, has room for one but holds no signature.
  const char* const samples[] = {"", "PK", "this is not an archive at all, only text"};
  for (const char* sample : samples) {
    smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, sample, static_cast<memsize>(std::strlen(sample)))));
    zip::InFile archive(nullptr);
    EXPECT_FALSE(archive.open(file.get(), 0)) << sample;
    EXPECT_FALSE(archive.is_opened());
    // After a failed open the object can still be asked: a lookup answers false and a listing
    // comes back empty, without an exception.
    EXPECT_FALSE(archive.locate("a"));
    zip::entry_listing listing;
    EXPECT_TRUE(archive.list(listing).items.empty());
  }
}

TEST(zip_road, damaged_entry_data_is_an_error_not_a_short_entry) {
  std::vector<unsigned char> bytes = zip_test::fixture("road.zip");
  // The deflated bytes of music/Song.MP3 follow its local header; spoil some in the middle.
  const std::string name = "music/Song.MP3";
  // Local headers stand before the central directory, so the first hit for the name is the one in
  // front of the entry's data.
  const auto hit = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(hit, bytes.end());
  // The name has 14 bytes, so the change starts 114 bytes after its first one and covers 40 bytes.
  // XOR with a nonzero value alters each of them. The directory is untouched, so open and locate
  // still succeed and the error has to come from read.
  for (std::size_t i = 100; i < 140; ++i) hit[static_cast<long>(name.size() + i)] ^= 0x5A;
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0));
  ASSERT_TRUE(archive.locate(name.c_str()));
  memory block;
  ASSERT_TRUE(block.allocate(200000));
  // Damage can show in the first read or only when the end of the entry is reached, so the loop
  // reads on until 0 or an exception.
  EXPECT_THROW(
      {
        while (archive.read(block.get_data(), block.get_size()) != 0) {
        }
      },
      file::exception);
}

TEST(zip_road, seeks_within_an_entry) {
  smart_pointer<memory_file> file = road_file();
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0));
  ASSERT_TRUE(archive.locate("characters/1/character1_01.png"));
  const std::vector<unsigned char> expected = zip_test::pattern(2, 70000);
  EXPECT_EQ(archive.seek(0, file::seek_end), 70000);
  EXPECT_EQ(archive.seek(-10, file::seek_end), 69990);
  // A target behind the end is cut to the entry's length, and the answer is the position really
  // reached.
  EXPECT_EQ(archive.seek(1000000, file::seek_begin), 70000);
  EXPECT_EQ(archive.seek(500, file::seek_begin), 500);
  EXPECT_EQ(archive.seek(200, file::seek_begin), 200);  // backwards: the entry reopens
  unsigned char got[4];
  // The position reported by seek is not proof enough; the bytes from 200 on show that the data
  // moved with it.
  ASSERT_EQ(archive.read(got, 4), 4u);
  EXPECT_EQ(std::memcmp(got, expected.data() + 200, 4), 0);
  EXPECT_THROW(archive.seek(0, static_cast<file::e_seek>(7)), invalid_argument_exception);
}

TEST(zip_road, the_archive_memory_file_reads_itself_through_minizip) {
  const std::vector<unsigned char> bytes = zip_test::fixture("road.zip");
  zip::memory_file file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()));
  void* reader = file.unz_open();
  EXPECT_NE(reader, nullptr);
  // Four bytes cannot hold an archive's end record, so there is no reader here and nothing to
  // close.
  zip::memory_file junk(nullptr, "junk", 4);
  EXPECT_EQ(junk.unz_open(), nullptr);
  // minizip's own close frees the reader.
  EXPECT_EQ(unz_close_for_test(reader), 0);
}

namespace {

// Archives made by python's zipfile and Info-ZIP in a scratch folder: a large directory with
// comments and extra fields, and the same behind bytes that precede it.
struct made_archive {
  std::string path;
  // Names and uncompressed sizes in directory order. The order matters, because the expected
  // content of an entry is worked out from its index.
  std::vector<std::pair<std::string, std::size_t>> entries;
};

// Runs body as a python script that writes the archive to out, then has zipfile list the result,
// so the expected entries come from a reader other than the one under test. A line such as "12 a
// b.txt" is cut at its first blank, which keeps blanks inside names.
made_archive python_archive(const std::string& folder, const char* name, const std::string& body) {
  made_archive made;
  made.path = folder + "/" + name;
  const std::string script = folder + "/make.py";
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(("import sys, zipfile\nout = sys.argv[1]\n" + body).c_str(), f);
  std::fclose(f);
  std::string listing;
  // The redirection that run appends binds to the command after &&, so listing receives only the
  // lines printed there. EXPECT is used because ASSERT needs a function returning void.
  EXPECT_EQ(zip_test::run("/usr/bin/python3 " + script + " " + made.path + " && /usr/bin/python3 -c \"import zipfile,sys\n"
                          "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.file_size, i.filename)\" " + made.path,
                          &listing), 0) << listing;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    const std::size_t space = line.find(' ');
    made.entries.emplace_back(line.substr(space + 1), std::stoul(line.substr(0, space)));
    at = end + 1;
  }
  return made;
}

// Checks the number of files, then reads every sample_every-th entry. In the large archive, entry
// 707 holds 707 % 700 = 7 bytes of 'f', as 707 % 26 = 5. A failed ASSERT leaves this function but
// not the test that called it.
void every_entry_lists_and_reads(const made_archive& made, std::size_t sample_every) {
  std::string bytes;
  ASSERT_EQ(zip_test::run("cat " + made.path, &bytes), 0);
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0)) << made.path;
  zip::entry_listing listing;
  listing.recursive = true;
  archive.list(listing);
  std::size_t files = 0;
  for (const auto& item : listing.items) files += item.folder ? 0 : 1;
  ASSERT_EQ(files, made.entries.size()) << made.path;
  for (std::size_t i = 0; i < made.entries.size(); i += sample_every) {
    const auto& [name, size] = made.entries[i];
    ASSERT_GE(listing.find(name.c_str()), 0) << name;
    ASSERT_TRUE(archive.locate(name.c_str())) << name;
    ASSERT_EQ(archive.get_length(), static_cast<filesize>(size)) << name;
    std::string content(size, '\0');
    ASSERT_EQ(archive.read(content.data(), size), size) << name;
    EXPECT_EQ(content, std::string(size, static_cast<char>('a' + i % 26))) << name;
  }
}

}  // namespace

TEST(zip_road, large_directories_with_comments_extras_leading_bytes_and_zip64_records_list_and_read_alike) {
  const std::string folder = zip_test::scratch_folder("zip_directories");
  // 3 000 entries with long names: the directory spans several of the reader's blocks.
  const made_archive large = python_archive(folder, "large.zip", R"(
with zipfile.ZipFile(out, 'w') as z:
    for i in range(3000):
        info = zipfile.ZipInfo('folder_%03d/entry_with_a_rather_long_name_%05d.txt' % (i % 40, i))
        info.compress_type = zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED
        if i % 3 == 0: info.comment = b'comment of entry %d' % i
        if i % 5 == 0: info.extra = b'\x99\x99\x04\x00abcd'
        z.writestr(info, chr(ord('a') + i % 26) * (i % 700))
)");
  // Comments on every third entry and extra fields on every fifth make the directory records
  // differ in length, so a walk has to step by each record's own sizes. Entries 0, 700, 1400, 2100
  // and 2800 are empty.
  ASSERT_EQ(large.entries.size(), 3000u);
  every_entry_lists_and_reads(large, 7);
  // The same archive behind 777 bytes of something else, as a self-extracting one stands.
  made_archive prefixed = large;
  prefixed.path = folder + "/prefixed.zip";
  {
    std::string bytes;
    ASSERT_EQ(zip_test::run("cat " + large.path, &bytes), 0);
    // The offsets stored in the archive now fall 777 bytes short, so the reader has to work out
    // the shift itself.
    std::string lead(777, '\0');
    for (std::size_t i = 0; i < lead.size(); ++i) lead[i] = static_cast<char>(i * 131 + 7);
    FILE* out = std::fopen(prefixed.path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(lead.data(), 1, lead.size(), out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  every_entry_lists_and_reads(prefixed, 101);
  // Info-ZIP's forced zip64 records go through minizip's own walk: every name is listed (minizip
  // itself reads the sizes of these records as all ones, so they are not compared here).
  ASSERT_EQ(zip_test::run("cd " + folder + " && printf aaaa > one.txt && printf bbbbb > two.txt && zip -q -fz z64.zip one.txt two.txt"), 0);
  std::string bytes;
  ASSERT_EQ(zip_test::run("cat " + folder + "/z64.zip", &bytes), 0);
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0));
  zip::entry_listing listing;
  listing.recursive = true;
  archive.list(listing);
  EXPECT_GE(listing.find("one.txt"), 0);
  EXPECT_GE(listing.find("two.txt"), 0);
  EXPECT_TRUE(archive.locate("two.txt"));
}
