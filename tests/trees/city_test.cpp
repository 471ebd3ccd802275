// Tests of the city database: file encodings, loading and rebuilding, searches and the cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "values/city.h"

namespace fs = std::filesystem;

namespace {

// Each byte becomes two upper-case digits and a space, and the last space is dropped, so the bytes
// 01 and FF give "01 FF". The loop variable is unsigned because a negative char would widen to an
// int and print as FFFFFFxx, which the four-byte buffer would cut. Empty input skips pop_back,
// which is undefined on an empty string.
std::string hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Entries end in CRLF, LF or a lone CR, and one line is blank, so the loader has to accept all of
// these. Ids run from 1 to 7 in file order, which makes an entry's zero-based index its id minus
// one. Only the first two entries have coordinates.
const char* const city_list =
    "{\"_id\": 1, \"name\": \"Paris\", \"country\": \"FR\", \"coord\": {\"lon\": 2.35, \"lat\": 48.85}}\r\n"
    "{\"_id\": 2, \"name\": \"Paris\", \"country\": \"US\", \"coord\": {\"lon\": -95.5, \"lat\": 33.6}}\n"
    "\n"
    "{\"_id\": 3, \"name\": \"Koeln\", \"country\": \"DE\"}\r"
    "{\"_id\": 4, \"name\": \"Washington, D. C.\", \"country\": \"US\"}\n"
    "{\"_id\": 5, \"name\": \"Saint Louis\", \"country\": \"US\"}\n"
    "{\"_id\": 6, \"name\": \"OFallon\", \"country\": \"US\"}\n"
    "{\"_id\": 7, \"name\": \"Springfield\", \"country\": \"US\"}\n";

struct city_db : ::testing::Test {
  fs::path folder;
  int source_calls = 0;
  std::string list = city_list;

  // The random seed can repeat between runs, so the folder may still hold files from an earlier
  // one. Removing it first makes each test start without database files, which the source_calls
  // counts depend on.
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("trees-city-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Every call builds a new database on the same folder, so a later one finds the files an earlier
  // one wrote. The callback reads list when it runs, not when the database is made, so a test may
  // change list after open(). It captures the fixture, so the database must not outlive the test.
  std::unique_ptr<city_database> open() {
    return std::make_unique<city_database>(string(folder.string().c_str()), [this](string& text) {
      ++source_calls;
      text = string(list.c_str(), static_cast<strsize>(list.size()));
      return true;
    });
  }

  // A failed search and a city with id -1 would look the same here, so the list must not use that
  // id.
  int64 id_of(city_database& db, const char* text) {
    string name;
    int64 id = -1;
    double lat = 0, lon = 0;
    return db.search_city_text(text, name, id, lat, lon) >= 0 ? id : -1;
  }
};

}  // namespace

TEST(city_files, encodings) {
  struct {
    // The first byte counts the magnitude bytes, which follow lowest first: 300 is 0x012C and
    // becomes 02 2C 01. Zero needs no magnitude byte at all. A negative value adds 0x40 to the
    // count, so -5 becomes 41 05.
    int64 value;
    const char* bytes;
  } ints[] = {{0, "00"}, {255, "01 FF"}, {300, "02 2C 01"}, {65536, "03 00 00 01"}, {-5, "41 05"}};
  for (const auto& c : ints) {
    std::string out;
    city_files::write_varint(out, c.value);
    EXPECT_EQ(hex(out), c.bytes) << c.value;
    city_files::reader r(out.data(), out.data() + out.size());
    EXPECT_EQ(r.read_varint(), c.value);
    EXPECT_FALSE(r.failed());
  }
  struct {
    strsize length;
    // Up to 254 the length is a single byte. At 255 the byte FF announces a varint, here 01 FF.
    // For 70000 that varint is 65535 (02 FF FF), which announces a second one, 03 70 11 01, that
    // is 0x011170.
    const char* prefix;
  } strings[] = {{3, "03"}, {254, "FE"}, {255, "FF 01 FF"}, {300, "FF 02 2C 01"}, {70000, "FF 02 FF FF 03 70 11 01"}};
  for (const auto& c : strings) {
    std::string text(static_cast<std::size_t>(c.length), 'x');
    std::string out;
    city_files::write_string(out, text.data(), c.length);
    // The text itself is written unchanged, so whatever out has beyond its length is the prefix.
    const std::size_t prefix_size = out.size() - text.size();
    EXPECT_EQ(hex(out.substr(0, prefix_size)), c.prefix) << c.length;
    city_files::reader r(out.data(), out.data() + out.size());
    EXPECT_EQ(r.read_string().get_length(), c.length);
    EXPECT_FALSE(r.failed());
  }
}

TEST(city_files, reader_refuses_damage) {
  const std::string cases[] = {
      std::string("\x05\x01\x02\x03\x04\x05", 6),  // five bytes for a 4-byte count
      std::string("\x09", 1),                      // more than 8 bytes
      std::string("\x02\x01", 2),                  // truncated
      std::string(),                               // nothing
  };
  for (const auto& bytes : cases) {
    city_files::reader r(bytes.data(), bytes.data() + bytes.size());
    // The argument limits the count to four bytes. The first case has all five of its bytes
    // present, so only this limit can refuse it.
    r.read_varint(4);
    EXPECT_TRUE(r.failed()) << hex(bytes);
  }
  // The literal is split because a, b and c are hex digits and would otherwise be read as part of
  // the \x0A escape. The prefix promises ten bytes and three follow.
  const std::string long_string("\x0A" "abc", 4);
  city_files::reader r(long_string.data(), long_string.data() + long_string.size());
  r.read_string();
  EXPECT_TRUE(r.failed());
}

TEST_F(city_db, searches) {
  auto db = open();
  struct {
    const char* text;
    int64 id;
  } cases[] = {
      {"Paris", 1},                // first in file order, any country
      {"Paris,", -1},              // the comma stays in the key
      {"Paris, US", 2},
      {"Cologne, DE", 3},
      {"cologne, FR", -1},
      {"Washington DC, US", 4},
      {"St. Louis, US", 5},
      {"O'Fallon, US", 6},
      {"Springfield, IL, US", 7},  // Springfield, IL fails, then Springfield
      {"Paris, U", 2},             // prefix pass: the key is a beginning
      {"Nowhere, XX", -1},
      {"", -1},
      {" , ", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(id_of(*db, c.text), c.id) << c.text;

  // Outputs stay untouched on failure; a hit fills them all.
  string name("kept");
  int64 id = 99;
  double lat = 1, lon = 2;
  EXPECT_EQ(db->search_city("Nowhere", "XX", name, id, lat, lon, false), -1);
  EXPECT_EQ(name, string("kept"));
  EXPECT_EQ(id, 99);
  EXPECT_EQ(db->search_city("paris", "fr", name, id, lat, lon, false), 0);
  // The stored spelling comes back, joined with the country, although the query was in lower case.
  EXPECT_EQ(name, string("Paris, FR"));
  EXPECT_DOUBLE_EQ(lat, 48.85);
  EXPECT_DOUBLE_EQ(lon, 2.35);
  // The blank line is no city.
  EXPECT_EQ(db->get_count(), 7);
}

TEST_F(city_db, files_are_written_read_back_and_rebuilt_when_damaged) {
  // The temporary database is gone at the end of this statement, so the next open() can only get
  // the cities from the files or the source.
  open()->load_cities();
  EXPECT_EQ(source_calls, 1);
  for (const char* f : {city_database::names_file, city_database::keys_file, city_database::ids_file,
                        city_database::longitudes_file, city_database::latitudes_file})
    EXPECT_TRUE(fs::exists(folder / f)) << f;
  // Counts on disk: 7 entries, one magnitude byte.
  std::ifstream ids(folder / city_database::ids_file, std::ios::binary);
  EXPECT_EQ(ids.get(), 0x01);
  EXPECT_EQ(ids.get(), 0x07);
  ids.close();

  auto again = open();
  EXPECT_EQ(id_of(*again, "Springfield, US"), 7);
  EXPECT_EQ(source_calls, 1);  // loaded from the files

  // A shorter latitude file makes the set inconsistent: deleted and rebuilt.
  fs::resize_file(folder / city_database::latitudes_file, 1 + 8 * 3);
  {
    // Opening for both reading and writing keeps the remaining bytes. Only the first two change,
    // turning the count from 01 07 into 01 03.
    std::fstream f(folder / city_database::latitudes_file, std::ios::binary | std::ios::in | std::ios::out);
    f.put('\x01');
    f.put('\x03');
  }
  auto rebuilt = open();
  EXPECT_EQ(id_of(*rebuilt, "Paris, US"), 2);
  EXPECT_EQ(source_calls, 2);

  // A count far beyond the file's bytes is refused without sizing an array to it.
  {
    std::ofstream f(folder / city_database::names_file, std::ios::binary | std::ios::trunc);
    // The four count bytes FF FF FF 7F make 2147483647, while only one string of length 1 follows.
    f.write("\x04\xFF\xFF\xFF\x7F\x01x", 7);
  }
  auto refused = open();
  EXPECT_EQ(id_of(*refused, "Paris, FR"), 1);
  EXPECT_EQ(source_calls, 3);
}

TEST_F(city_db, empty_list_is_retried) {
  list.clear();
  auto db = open();
  EXPECT_EQ(id_of(*db, "Paris"), -1);
  EXPECT_EQ(id_of(*db, "Paris"), -1);
  // An empty result is not remembered as loaded, so each of the two searches asks the source
  // again.
  EXPECT_EQ(source_calls, 2);
  // One city counts as not loaded.
  list = "{\"_id\": 1, \"name\": \"Paris\", \"country\": \"FR\"}\n";
  EXPECT_EQ(id_of(*db, "Paris"), 1);
  EXPECT_FALSE(db->is_loaded());
}

TEST_F(city_db, rejected_line_throws_and_leaves_nothing_loaded) {
  // The broken line stands between two complete lists. Seven good cities are read before it, and
  // they must be dropped too: the count goes back to 0 and no names file is left.
  list = std::string(city_list) + "{\"_id\": 8, \"name\": \n" + city_list;
  auto db = open();
  string name;
  int64 id = 0;
  double lat = 0, lon = 0;
  EXPECT_ANY_THROW(db->search_city("Paris", "FR", name, id, lat, lon, false));
  EXPECT_EQ(db->get_count(), 0);
  EXPECT_FALSE(fs::exists(folder / city_database::names_file));
  list = city_list;
  EXPECT_EQ(db->search_city("Paris", "FR", name, id, lat, lon, false), 0);
  // The failed load was the first call and this retry on the same database the second, so a
  // failure does not block later loads.
  EXPECT_EQ(source_calls, 2);
}

TEST_F(city_db, find_city_caches_hits_and_misses) {
  auto db = open();
  openweather_city* paris = db->find_city("Paris, US");
  ASSERT_NE(paris, nullptr);
  EXPECT_EQ(paris->index, 1);
  EXPECT_EQ(paris->id, 2);
  EXPECT_EQ(paris->name, string("Paris, US"));
  // Equal pointers show that the second lookup returns the cached object and not an equal copy.
  EXPECT_EQ(db->find_city("Paris, US"), paris);
  openweather_city* none = db->find_city("Atlantis, XX");
  // A miss yields an object with index -1, not null, so callers have to test the index. The miss
  // is cached as well, as the next lookup returns the same object.
  EXPECT_EQ(none->index, -1);
  EXPECT_EQ(db->find_city("Atlantis, XX"), none);
}
