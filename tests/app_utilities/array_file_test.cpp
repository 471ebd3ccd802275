// Array files: counts bounded by the bytes the file holds, truncated files keep what was read,
// and saved arrays load back in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/memory_file.h"
#include "values/city.h"

namespace {

class ArrayFile : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/zelq_array_file_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
    file = root + "/array.bin";
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
  void put_bytes(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  std::string root, file;
};

TEST_F(ArrayFile, SavedArraysLoadBackInOrder) {
  array<string> names;
  for (const char* text : {"one", "", "three \xC3\xA9"}) names.add(string(text));
  ASSERT_TRUE(city_files::save_string_array_file(file.c_str(), names));
  array<string> back;
  ASSERT_TRUE(city_files::load_string_array_file(file.c_str(), back));
  ASSERT_EQ(back.get_size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(back[i].c_str(), names[i].c_str());

  array<int64> numbers;
  for (int64 v : {int64{0}, int64{-1}, int64{1} << 40, INT64_MIN + 1}) numbers.add(v);
  ASSERT_TRUE(city_files::save_int64_array_file(file.c_str(), numbers));
  array<int64> numbers_back;
  ASSERT_TRUE(city_files::load_int64_array_file(file.c_str(), numbers_back));
  ASSERT_EQ(numbers_back.get_size(), numbers.get_size());
  for (int i = 0; i < numbers.get_size(); ++i) EXPECT_EQ(numbers_back[i], numbers[i]);

  array<double> doubles;
  doubles.add(0.5);
  doubles.add(-3e300);
  ASSERT_TRUE(city_files::save_double_array_file(file.c_str(), doubles));
  array<double> doubles_back;
  ASSERT_TRUE(city_files::load_double_array_file(file.c_str(), doubles_back));
  ASSERT_EQ(doubles_back.get_size(), 2);
  EXPECT_EQ(doubles_back[1], -3e300);
}

TEST_F(ArrayFile, MissingTruncatedAndOversizedFiles) {
  array<string> kept;
  kept.add(string("kept"));
  EXPECT_FALSE(city_files::load_string_array_file((root + "/missing").c_str(), kept));
  ASSERT_EQ(kept.get_size(), 1);
  EXPECT_STREQ(kept[0].c_str(), "kept");

  // Cut in the middle of the last element: false, the size from the count, the first two kept.
  array<string> names;
  for (const char* text : {"alpha", "beta", "gamma"}) names.add(string(text));
  ASSERT_TRUE(city_files::save_string_array_file(file.c_str(), names));
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  put_bytes(bytes.substr(0, bytes.size() - 2));
  array<string> partial;
  EXPECT_FALSE(city_files::load_string_array_file(file.c_str(), partial));
  ASSERT_EQ(partial.get_size(), 3);
  EXPECT_STREQ(partial[0].c_str(), "alpha");
  EXPECT_STREQ(partial[1].c_str(), "beta");

  // Three doubles need 24 bytes after the count: with 20 the count itself is refused.
  array<double> doubles;
  for (double d : {1.0, 2.0, 3.0}) doubles.add(d);
  ASSERT_TRUE(city_files::save_double_array_file(file.c_str(), doubles));
  std::ifstream in_doubles(file, std::ios::binary);
  bytes.assign((std::istreambuf_iterator<char>(in_doubles)), {});
  in_doubles.close();
  put_bytes(bytes.substr(0, bytes.size() - 4));
  array<double> short_doubles;
  EXPECT_FALSE(city_files::load_double_array_file(file.c_str(), short_doubles));
  EXPECT_EQ(short_doubles.get_size(), 0);

  // A count of two billion in a file of a few bytes is refused before anything is sized.
  put_bytes(std::string("\x04\x00\x94\x35\x77", 5) + "abc");
  array<string> refused;
  EXPECT_FALSE(city_files::load_string_array_file(file.c_str(), refused));
  EXPECT_EQ(refused.get_size(), 0);
}

// The bytes of the files are the binary stream's: a count, then each element in its stream form.
TEST_F(ArrayFile, TheFilesHoldTheBinaryStreamsBytes) {
  const auto bytes_of_file = [this] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  array<string> names;
  names.add(string("ab"));
  names.add(string(std::string(300, 'x').c_str()));
  ASSERT_TRUE(city_files::save_string_array_file(file.c_str(), names));
  EXPECT_EQ(bytes_of_file(), std::string("\x01\x02" "\x02" "ab" "\xFF\x02\x2C\x01", 9) + std::string(300, 'x'));
  array<int64> numbers;
  for (int64 v : {int64{0}, int64{-5}, int64{300}}) numbers.add(v);
  ASSERT_TRUE(city_files::save_int64_array_file(file.c_str(), numbers));
  EXPECT_EQ(bytes_of_file(), std::string("\x01\x03" "\x00" "\x41\x05" "\x02\x2C\x01", 8));
  array<double> halves;
  halves.add(0.5);
  ASSERT_TRUE(city_files::save_double_array_file(file.c_str(), halves));
  EXPECT_EQ(bytes_of_file(), std::string("\x01\x01" "\x00\x00\x00\x00\x00\x00\xE0\x3F", 10));
  array<double> back;
  ASSERT_TRUE(city_files::load_double_array_file(file.c_str(), back));
  ASSERT_EQ(back.get_size(), 1);
  EXPECT_EQ(back[0], 0.5);
}

}  // namespace

namespace {

// Integer arrays travel on any binary stream: what write_array wrote reads back in order, and a
// stream that ends early gives false with the size the count said and the elements read so far.
TEST(ArrayStream, IntegerArraysRoundTripAndAShortStreamKeepsWhatWasRead) {
  array<int32> numbers;
  for (int32 v : {0, -1, 7, INT32_MAX, INT32_MIN}) numbers.add(v);
  memory_file file;
  {
    ::file::byte_ostream out(&file);
    city_files::write_array(out, numbers);
  }
  const std::string bytes(reinterpret_cast<const char*>(file.get_data()), file.get_size());
  {
    memory_file in_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()));
    ::file::byte_istream in(&in_file);
    array<int32> back;
    ASSERT_TRUE(city_files::read_array(in, back));
    ASSERT_EQ(back.get_size(), numbers.get_size());
    for (int i = 0; i < numbers.get_size(); ++i) EXPECT_EQ(back[i], numbers[i]) << i;
  }
  {
    memory_file in_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size() - 1));
    ::file::byte_istream in(&in_file);
    array<int32> back;
    EXPECT_FALSE(city_files::read_array(in, back));
    EXPECT_EQ(back.get_size(), numbers.get_size());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], numbers[i]) << i;
  }
}

}  // namespace
