// gzip and bzip2 through the transfer forms: round trips at the sizes where buffers turn,
// the gzip and bzip2 tools as oracles both ways, damaged input refused without committing,
// sources that cannot tell their length, and zlib on memories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/memory/memory.h"
#include "streams/compress/compress_gz.h"
#include "streams/compress/compress_shortcuts.h"
#include "streams/compress/memory_compress.h"
#include "streams/compress/uncompress_bz.h"
#include "streams/compress/uncompress_gz.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"
#include "streams/compress/compress_department.h"
#include "zorth/application.h"
#include "zorth/dorv.h"

namespace {

using bytes = std::vector<unsigned char>;

// One scratch folder for the run, removed when the program ends.
struct scratch_root {
  // The random suffix keeps runs that happen at the same time out of each other's folder.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("skiplets-compress-test-" + std::to_string(std::random_device{}()));
  ~scratch_root() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program; a folder that cannot be removed is simply left.
    std::filesystem::remove_all(path, ignored);
  }
};

// Returns an empty folder of that name under the run's root, which is made on the first call and
// removed at program end. A second call with the same name wipes what the first one left, so files
// from an earlier round cannot make a later one pass, and an earlier path must not be relied on
// after that.
std::string scratch(const char* name) {
  static const scratch_root root;
  const auto folder = root.path / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Replaces the whole file, so a test can write "bad" or "out" again for each case without clearing
// it first.
void put(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text-like data: compressible, but not one repeated byte.
bytes sample(std::size_t size) {
  bytes data(size);
  // Seeding with the size makes the data repeatable: the same size gives the same bytes. Eight
  // equally likely letters carry 3 bits each, so packing can get near 3/8 of the size, which
  // leaves room for the "less than half" check on the levels.
  std::mt19937 random(static_cast<unsigned>(size));
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>('a' + random() % 8);
  return data;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // The exit code sits in bits 8 to 15 of the status: a tool that exits with 1 gives 256, and 256
  // >> 8 is 1. A negative status means the command could not be started and is passed on as -1.
  return status < 0 ? -1 : (status >> 8) & 0xFF;
}

// A source that hands out at most 7 bytes a read and cannot tell its length or seek.
class trickle_file : public memory_file {
  static constexpr quelm::application* no_app = nullptr;

public:
  explicit trickle_file(const bytes& data)
      : object(nullptr), ::file::file(nullptr), primitive::memory_container(no_app), memory_file(nullptr, data.data(), static_cast<memsize>(data.size())) {}
  // Short reads force the decoder to refill again and again: a request for 65536 bytes gets 7, one
  // for 3 gets 3. Even the 10-byte gzip header is split over two reads.
  memsize read(void* data, memsize count) override { return memory_file::read(data, count < 7 ? count : 7); }
  // The length of 0, the remaining size of -1 and the null data pointer below take away the ways
  // to learn the size or reach the bytes directly. The decoder has to go on reading until the data
  // ends.
  filesize get_length() override { return 0; }
  filesize get_remaining_size() override { return -1; }
  byte* get_memory_data() override { return nullptr; }
};

// One row per format, so that the same tests run on both. Both functions take the destination
// first and the source second. The magic is what a packed file must begin with, and the two tools
// are shell commands to which a quoted path is appended.
struct codec {
  const char* name;
  bool (*pack)(const char*, const char*);
  bool (*unpack)(const char*, const char*);
  const char* magic;
  const char* test_tool;
  const char* their_packer;
};

// These four wrappers fix the application to null and the levels to constants, which gives the
// calls the one signature that the table's function pointers need.
bool gz_pack(const char* to, const char* from) { return file::gz_path(nullptr, to, from, 6); }
bool gz_unpack(const char* to, const char* from) { return file::ungz_path(nullptr, to, from); }
bool bz_pack(const char* to, const char* from) { return file::bz_path(nullptr, to, from, 9, 0, 30); }
bool bz_unpack(const char* to, const char* from) { return file::unbz_path(nullptr, to, from); }

const codec codecs[] = {
    {"gzip", gz_pack, gz_unpack, "\x1F\x8B", "gzip -t", "gzip -c"},
    {"bzip2", bz_pack, bz_unpack, "BZh", "bzip2 -t", "bzip2 -c"},
};

}  // namespace

TEST(compress, round_trips_at_buffer_edges_and_the_tools_agree_both_ways) {
  for (const codec& c : codecs) {
    // The sizes are nothing, a single byte, one below 64 KiB, exactly 64 KiB, and a million bytes,
    // which takes many buffers of that size.
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 1000000u}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size));
      const std::string folder = scratch("round");
      const bytes original = sample(size);
      put(folder + "/plain", original);
      ASSERT_TRUE(c.pack((folder + "/packed").c_str(), (folder + "/plain").c_str()));
      const bytes packed = get(folder + "/packed");
      // Asserted first because the next line takes that many bytes from the front. It also means
      // that an empty input must still give a file with its signature.
      ASSERT_GE(packed.size(), std::string(c.magic).size());
      EXPECT_EQ(std::string(packed.begin(), packed.begin() + static_cast<long>(std::string(c.magic).size())), c.magic);
      ASSERT_TRUE(c.unpack((folder + "/back").c_str(), (folder + "/packed").c_str()));
      EXPECT_EQ(get(folder + "/back"), original);
      // Their tool reads ours, and we read theirs.
      EXPECT_EQ(shell(std::string(c.test_tool) + " '" + folder + "/packed'"), 0);
      // The tool writes to its standard output, so the packed file is made by the shell's
      // redirection and the plain file stays for later use.
      ASSERT_EQ(shell(std::string(c.their_packer) + " '" + folder + "/plain' > '" + folder + "/theirs'"), 0);
      ASSERT_TRUE(c.unpack((folder + "/from-theirs").c_str(), (folder + "/theirs").c_str()));
      EXPECT_EQ(get(folder + "/from-theirs"), original);
    }
  }
}

TEST(compress, gzip_of_a_memory_is_read_back_by_us_gzip_and_python) {
  // The python command ends in "<" so that the loop below can append the path to either reader:
  // gzip gets it as an argument, python as its standard input.
  const char* readers[] = {"gzip -dc", "python3 -c 'import gzip,sys; sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))' <"};
  for (const std::size_t size : {0u, 1u, 65536u, 1000000u}) {
    SCOPED_TRACE(size);
    const bytes original = sample(size);
    memory packed;
    ASSERT_TRUE(file::gz_memory(nullptr, packed, original.data(), static_cast<uint32>(original.size()), 6));
    memory back;
    ASSERT_TRUE(file::ungz_memory(nullptr, back, packed));
    EXPECT_EQ(bytes(back.get_data(), back.get_data() + back.get_size()), original);
    const std::string folder = scratch("memory");
    put(folder + "/packed.gz", bytes(packed.get_data(), packed.get_data() + packed.get_size()));
    for (const char* reader : readers) {
      ASSERT_EQ(shell(std::string(reader) + " '" + folder + "/packed.gz' > '" + folder + "/theirs'"), 0) << reader;
      EXPECT_EQ(get(folder + "/theirs"), original) << reader;
    }
  }
}

TEST(compress, damaged_input_fails_and_leaves_the_destination_as_it_was) {
  for (const codec& c : codecs) {
    SCOPED_TRACE(c.name);
    const std::string folder = scratch("damaged");
    put(folder + "/plain", sample(300000));
    ASSERT_TRUE(c.pack((folder + "/packed").c_str(), (folder + "/plain").c_str()));
    const bytes packed = get(folder + "/packed");
    // Three kinds of damage follow: the second half missing, 16 bytes changed a third of the way
    // in, and just the last two bytes gone.
    bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    bytes corrupt = packed;
    // XOR with a nonzero constant changes each of the 16 bytes whatever it held, so the damage
    // cannot turn out to be none.
    for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 16; ++i) corrupt[i] ^= 0xA5;
    // The last two bytes belong to the closing check data, so the whole content has been decoded
    // before this fault can show. It passes just if the output is held back until the end has been
    // verified.
    bytes trailer_cut(packed.begin(), packed.end() - 2);
    for (const bytes* bad : {&truncated, &corrupt, &trailer_cut}) {
      put(folder + "/bad", *bad);
      // The destination is written anew for each case, so a unpack that truncated or replaced it
      // would be seen at once in the four bytes.
      put(folder + "/out", bytes{'k', 'e', 'e', 'p'});
      EXPECT_FALSE(c.unpack((folder + "/out").c_str(), (folder + "/bad").c_str()));
      EXPECT_EQ(get(folder + "/out"), (bytes{'k', 'e', 'e', 'p'}));
    }
    // A source that does not exist must fail in the same way, before the destination is touched.
    EXPECT_FALSE(c.unpack((folder + "/out").c_str(), (folder + "/missing").c_str()));
    EXPECT_EQ(get(folder + "/out"), (bytes{'k', 'e', 'e', 'p'}));
    // After the failed runs no file with ".downloading." in its name may be left beside the
    // destination.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().string().find(".downloading."), std::string::npos) << entry.path();
    }
  }
}

TEST(compress, sources_that_cannot_tell_their_length_decompress_whole) {
  const bytes original = sample(100000);
  memory packed;
  {
    smart_pointer<memory_file> plain(adopt_new(new memory_file(nullptr, original.data(), static_cast<memsize>(original.size()))));
    smart_pointer<memory_file> out(adopt_new(new memory_file(nullptr)));
    ASSERT_TRUE(file::gz_to(nullptr, out.get(), plain.get(), 9));
    packed.assign(out->get_data(), out->get_size());
  }
  smart_pointer<trickle_file> source(adopt_new(new trickle_file(bytes(packed.get_data(), packed.get_data() + packed.get_size()))));
  smart_pointer<memory_file> out(adopt_new(new memory_file(nullptr)));
  ASSERT_TRUE(file::ungz_file(nullptr, out.get(), source.get()));
  // The size is asserted before the comparison because std::equal reads original.size() bytes from
  // the output without a limit of its own.
  ASSERT_EQ(out->get_size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), out->get_data()));
  // The in-place form takes the bytes only on success.
  memory block(packed);
  ASSERT_TRUE(file::ungz(nullptr, block));
  EXPECT_EQ(block.get_size(), original.size());
  // The text has exactly 8 characters and lacks the gzip signature, so the call must fail and
  // leave the block at its 8 bytes.
  memory garbage(reinterpret_cast<const unsigned char*>("not gzip"), 8);
  memory kept(garbage);
  EXPECT_FALSE(file::ungz(nullptr, kept));
  EXPECT_EQ(kept.get_size(), 8u);
}

TEST(compress, gzip_levels_are_clamped_and_minus_one_is_the_default) {
  const bytes original = sample(50000);
  // Packs the same bytes at the given level and returns the size. Equal sizes then serve as the
  // sign that two levels were treated alike, such as 12 and 9.
  auto packed_size = [&](int level) {
    smart_pointer<memory_file> plain(adopt_new(new memory_file(nullptr, original.data(), static_cast<memsize>(original.size()))));
    smart_pointer<memory_file> out(adopt_new(new memory_file(nullptr)));
    EXPECT_TRUE(file::gz_to(nullptr, out.get(), plain.get(), level));
    return out->get_size();
  };
  EXPECT_EQ(packed_size(-5), packed_size(0));
  EXPECT_EQ(packed_size(12), packed_size(9));
  EXPECT_EQ(packed_size(-1), packed_size(6));
  // Level 0 stores the bytes without packing them, so the header, block marks and trailer make the
  // result larger than the input.
  EXPECT_GT(packed_size(0), original.size());   // stored
  EXPECT_LT(packed_size(-1), original.size() / 2);
}

TEST(compress, zlib_on_memories) {
  // Without a size the room tried is 10x, 20x, 40x and 80x the packed size: data that expands
  // more than 80-fold fails, anything below succeeds with the exact length.
  const bytes sources[] = {sample(10000), bytes(300, 'x'), bytes(3000, 'x'), bytes(1000000, 'x')};
  for (const bytes& original : sources) {
    memory packed;
    ASSERT_TRUE(compress_memory(packed, original.data(), static_cast<uint32>(original.size())));
    const double ratio = static_cast<double>(original.size()) / packed.get_size();
    memory out;
    const bool ok = uncompress_memory(out, packed);
    // The expected outcome comes from the measured ratio, not from a fixed list. For a packed size
    // of 100 bytes the largest room tried is 8000: an original of 8000 bytes fits at ratio 80, one
    // of 8001 does not.
    EXPECT_EQ(ok, ratio <= 80.0) << original.size() << " bytes, ratio " << ratio;
    if (ok) {
      EXPECT_EQ(out.get_size(), original.size());
      EXPECT_TRUE(std::equal(original.begin(), original.end(), out.get_data()));
    }
    memory sized;
    // A given size is an upper limit: with 1000 bytes to spare the result still gets the true
    // length, while one byte too few makes the call fail.
    ASSERT_TRUE(uncompress_memory(sized, packed, static_cast<uint32>(original.size() + 1000)));
    EXPECT_EQ(sized.get_size(), original.size());
    EXPECT_FALSE(uncompress_memory(sized, packed, static_cast<uint32>(original.size() - 1)));
  }
  // Empty text returns the starting value unchanged, whereas a null pointer gives 0 whatever the
  // start. The last line is the usual CRC-32 check on the digits 1 to 9.
  EXPECT_EQ(crc32_text(0x1234, ""), 0x1234u);
  EXPECT_EQ(crc32_text(7, nullptr), 0u);
  EXPECT_EQ(crc32_text(0, "123456789"), 0xCBF43926u);
}

namespace {

class compress_app : virtual public zorth::simple_app {};

}  // namespace

TEST(compress, the_second_layers_application_compresses_through_its_shortcuts_and_owns_the_department) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<compress_app> app(adopt_new(new compress_app()));
    // A dynamic_cast on a null pointer gives null, so these two checks also show that the
    // department was created along with the application.
    EXPECT_NE(dynamic_cast<quelm::department*>(app->m_pcompress_department.get()), nullptr);
    EXPECT_NE(dynamic_cast<zorth::compress_department*>(app->m_pcompress_department.get()), nullptr);
    const std::string folder = scratch("application");
    const bytes original = sample(70000);
    put(folder + "/plain", original);
    ASSERT_TRUE(app->gz_path((folder + "/plain.gz").c_str(), (folder + "/plain").c_str(), 9));
    EXPECT_EQ(shell("gzip -t '" + folder + "/plain.gz'"), 0);
    ASSERT_TRUE(app->ungz_path((folder + "/back").c_str(), (folder + "/plain.gz").c_str()));
    EXPECT_EQ(get(folder + "/back"), original);
    ASSERT_TRUE(app->bz_path((folder + "/plain.bz2").c_str(), (folder + "/plain").c_str(), 9, 0, 30));
    EXPECT_EQ(shell("bzip2 -t '" + folder + "/plain.bz2'"), 0);
    ASSERT_TRUE(app->unbz_path((folder + "/back2").c_str(), (folder + "/plain.bz2").c_str()));
    EXPECT_EQ(get(folder + "/back2"), original);
    // A failed run leaves no destination and no temporary behind.
    EXPECT_FALSE(app->ungz_path((folder + "/bad").c_str(), (folder + "/plain").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder + "/bad"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    // The five are plain, plain.gz, back, plain.bz2 and back2; a leftover temporary or a "bad"
    // would raise the count.
    EXPECT_EQ(files, 5u);
    ::memory block;
    block.assign("not gzip", 8);
    EXPECT_FALSE(app->ungz(block));
    EXPECT_EQ(block.get_size(), 8u);
  }
  // The application lives in the inner block so that it is released before this call takes down
  // what init_dorv set up.
  dorv::term_dorv();
}
