// The library table: the cache file reader over fixtures made here, and the entries a mapped
// library leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quelm/app_libraries.h"
#include "quelm/application_library.h"
#include "streams/byte_stream.h"
#include "streams/memory_file.h"

namespace {

using table_type = map<string, const string&, string, const string&>;

// Fills a library-name table in two ways and checks what it holds afterwards: from cache bytes
// built in memory or in a temporary file, and by mapping fake libraries registered under factory
// names. entry() builds the short string form, read_bytes() runs the reader over such bytes, and
// lookup() turns a miss into text so that every check is a plain string comparison. The load test
// swaps in its own cache path and counts the hook that runs before loading. The mapping test adds
// factories to a registry outside its own objects, so it has to take them out again at the end.
int32 read_bytes(const std::string& bytes, table_type& table) {
  memory_file file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()));
  file::byte_istream in(&file);
  return quelm::read_library_cache(in, table);
}

// The length is a single byte, so this form suits only texts shorter than 0xFF, the value that
// opens the wide and long forms. entry("k", "one") gives 01 'k' 03 'o' 'n' 'e'.
std::string entry(const std::string& key, const std::string& value) {
  return std::string(1, static_cast<char>(key.size())) + key + std::string(1, static_cast<char>(value.size())) + value;
}

// The marker keeps an absent key apart from a key stored with an empty value.
std::string lookup(const table_type& table, const char* key) {
  string value;
  return table.lookup(string(key), value) ? std::string(value.c_str()) : std::string("<none>");
}

TEST(library_cache, ReadsTheCountAndEntriesAndStopsAtDamage) {
  struct case_row {
    const char* what;
    std::string bytes;
    // Expected return value, which is also how many entries the call must add to the table.
    int32 read;
  };
  const std::string two = entry("r/part/a", "r_part") + entry("r/part/b", "r_part");
  // The count is a header byte and then its magnitude: 01 02 is 2, and 41 05 is -5 because 0x40 is
  // the sign. More than four magnitude bytes is damage, even where the value would still be 2.
  // Lengths are passed to std::string because the zero bytes inside the literals would otherwise
  // end them early.
  const case_row rows[] = {
      {"count 0", std::string(1, '\0') + two, 0},
      {"negative count -5", std::string("\x41\x05", 2) + two, 0},
      {"header with six magnitude bytes", std::string("\x06\x02\0\0\0\0\0", 7) + two, 0},
      {"header with five magnitude bytes", std::string("\x05\x02\0\0\0\0", 6) + two, 0},
      {"two entries", std::string("\x01\x02", 2) + two, 2},
      {"count past the data keeps what was read", std::string("\x01\x09", 2) + two, 2},
      {"a length past the bytes left", std::string("\x01\x01\x08r/part/a\x7f", 12) + "xy", 0},
      {"empty file", std::string(), 0},
  };
  for (const case_row& row : rows) {
    table_type table;
    // An entry put in beforehand shows that reading adds to the table and that damaged input does
    // not empty it.
    table.set_at(string("kept"), string("old"));
    EXPECT_EQ(read_bytes(row.bytes, table), row.read) << row.what;
    EXPECT_EQ(lookup(table, "kept"), "old") << row.what;
    // The extra one is the entry put in beforehand. In the row whose value claims 0x7f bytes with
    // two left, this also shows that the key already read is not stored alone.
    EXPECT_EQ(static_cast<int32>(table.get_count()), row.read + 1) << row.what;
  }
}

TEST(library_cache, WideStringsAndLongLengthsAreRead) {
  // 0xFF then the 16-bit value 0xFFFE marks UTF-16 units; 0xFF and a 16-bit length for a long
  // text. The 16-bit values are the stream's integers: a header byte, then the magnitude.
  std::string bytes("\x01\x01", 2);
  // The length 03 counts UTF-16 units, not bytes, so six bytes follow.
  bytes += std::string("\xff\x02\xfe\xff\x03", 5) + std::string("a\0/\0b\0", 6);
  const std::string long_value(300, 'v');
  // The magnitude is little-endian: 2c 01 is 0x012c, which is 300.
  bytes += std::string("\xff\x02\x2c\x01", 4) + long_value;
  table_type table;
  EXPECT_EQ(read_bytes(bytes, table), 1);
  EXPECT_EQ(lookup(table, "a/b"), long_value);
}

TEST(library_cache, LaterEntriesReplaceEarlierOnesOfTheSameKey) {
  table_type table;
  // The result counts entries read, not distinct keys: two are read although one key remains.
  EXPECT_EQ(read_bytes(std::string("\x01\x02", 2) + entry("k", "one") + entry("k", "two"), table), 2);
  EXPECT_EQ(lookup(table, "k"), "two");
}

struct cache_libraries : quelm::app_libraries {
  using quelm::app_libraries::app_libraries;
  ::file::path cache_path() override { return m_path; }
  // Counts every load, including the one that finds no file and the one that is skipped.
  void on_before_library_cache() override { ++before; }
  ::file::path m_path;
  int before = 0;
};

TEST(library_cache, LoadReadsTheFileSkipsWhileInstallingAndFailsWithoutOne) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "inst21_libcache";
  std::filesystem::create_directories(folder);
  quelm::system sys;
  cache_libraries libraries(sys);
  libraries.m_path = (folder / "applibcache.bin").c_str();
  // A file left by an interrupted run would make the first load succeed.
  std::filesystem::remove(folder / "applibcache.bin");
  EXPECT_FALSE(libraries.load_application_library_cache());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the load below opens it.
  std::ofstream(folder / "applibcache.bin", std::ios::binary) << std::string("\x01\x01", 2) + entry("r/a", "lib_a");
  EXPECT_TRUE(libraries.load_application_library_cache());
  EXPECT_EQ(lookup(sys.m_library_names, "r/a"), "lib_a");
  // Emptied first, so that a count of zero after the next load proves the file was not read.
  sys.m_library_names.remove_all();
  // With the install switch set, the load reports success but leaves the table alone.
  sys.command_line_properties()["install"] = var(true);
  EXPECT_TRUE(libraries.load_application_library_cache());
  EXPECT_EQ(sys.m_library_names.get_count(), 0);
  EXPECT_EQ(libraries.before, 3);
  std::filesystem::remove_all(folder);
}

// A library implementation listing the applications given by its name.
struct listed_library : quelm::library_implementation {
  explicit listed_library(quelm::application* app, std::string root, std::vector<std::string> apps)
      : library_implementation(app), m_root(std::move(root)), m_apps(std::move(apps)) {}
  // Mapping is checked through the root and the application list alone, so no application is ever
  // made here.
  quelm::application* create_application(const char*) override { return nullptr; }
  void get_app_list(string_array<>& list) override {
    for (const std::string& a : m_apps) list.add(string(a.c_str()));
  }
  string get_root() override { return string(m_root.c_str()); }
  std::string m_root;
  std::vector<std::string> m_apps;
};

// The root has a hyphen while the library name has an underscore, so the title is found only if
// the root is converted first.
quelm::library_implementation* one_app_library(quelm::application* app) {
  return adopt_new(new listed_library(app, "r-x", {"name"}));
}
quelm::library_implementation* two_app_library(quelm::application* app) {
  return adopt_new(new listed_library(app, "r", {"a", "b"}));
}
quelm::library_implementation* empty_library(quelm::application* app) { return adopt_new(new listed_library(app, "r", {})); }

struct traced_libraries : quelm::app_libraries {
  using quelm::app_libraries::app_libraries;
  // Texts are appended across calls, which is why the test searches for its message instead of
  // comparing the whole.
  void trace(const char* text) override { traced += text; }
  std::string traced;
};

TEST(library_map, MappedLibrariesLeaveTheirEntries) {
  // A factory is found under the library's name followed by _get_new_library.
  quelm::register_library_factory("r_x_name_get_new_library", &one_app_library);
  quelm::register_library_factory("r_part_get_new_library", &two_app_library);
  quelm::register_library_factory("other_get_new_library", &two_app_library);
  quelm::register_library_factory("lonely_get_new_library", &empty_library);
  quelm::system sys;
  traced_libraries libraries(sys);
  EXPECT_TRUE(libraries.map_application_library("r_x_name"));
  // The root r-x becomes r_x, and taking it off r_x_name leaves the title "name". With a single
  // application there is a short key beside the full root/title/application key.
  EXPECT_EQ(lookup(sys.m_library_names, "r-x/name"), "r_x_name");
  EXPECT_EQ(lookup(sys.m_library_names, "r-x/name/name"), "r_x_name");

  EXPECT_TRUE(libraries.map_application_library("r_part"));
  EXPECT_EQ(lookup(sys.m_library_names, "r/part/a"), "r_part");
  EXPECT_EQ(lookup(sys.m_library_names, "r/part/b"), "r_part");
  // With two applications there is no short key, so an application is reached only through its
  // title.
  EXPECT_EQ(lookup(sys.m_library_names, "r/a"), "<none>");

  // A title that does not start with the converted root keeps all of it.
  EXPECT_TRUE(libraries.map_application_library("other"));
  EXPECT_EQ(lookup(sys.m_library_names, "r/other/a"), "other");

  const auto before = sys.m_library_names.get_count();
  // A library that lists no applications fails just like one without a factory, and neither adds
  // an entry.
  EXPECT_FALSE(libraries.map_application_library("lonely"));
  EXPECT_FALSE(libraries.map_application_library("missing"));
  EXPECT_EQ(sys.m_library_names.get_count(), before);
  EXPECT_NE(libraries.traced.find("::system::map_application_library Failed to open library :missing\n\n"),
            std::string::npos);
  // The registry outlives this test's objects, so factories left in it would still be found by
  // later tests.
  for (const char* key : {"r_x_name_get_new_library", "r_part_get_new_library", "other_get_new_library",
                          "lonely_get_new_library"}) {
    quelm::unregister_library_factory(key);
  }
}

}  // namespace
