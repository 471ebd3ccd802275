// A table of hard values written by the JSON writer for strict outside readers: the script
// beside this file (check_written.py, run by ctest) reads the files with python's json module and
// with jq and compares every value. Without JSON_TABLE_OUT the case checks only that the
// written text reads back here to the same values. The script also hands this program documents
// that those writers and node made, for the reader (JSON_READ_IN).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>

#include "canon.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// The same table is spelled out in check_written.py; keep the two in step.
var table() {
  var root;
  property_set& set = root.propset();
  var_array& values = set["values"].vara();
  values.add(var("back\\slash \\\\ \\u0041"));
  values.add(var("quote\" and 'single'"));
  values.add(var(string("\x01\x08\x0c\n\r\t\x1f\x7f", 8)));
  values.add(var(string("nul\0inside", 10)));
  values.add(var("\xc3\xa9 \xf0\x9f\x98\x80 </script>"));
  values.add(var("\xf4\xbf\xbf\xbf x \xc3"));  // ill-formed UTF-8 goes out as U+FFFD
  values.add(var(std::numeric_limits<::int64>::min()));
  values.add(var(static_cast<::int64>(-1)));
  values.add(var(-7));
  values.add(var(std::numeric_limits<::int64>::max()));
  values.add(var(std::numeric_limits<::uint64>::max()));
  values.add(var(5e-324));
  values.add(var(1e-300));
  values.add(var(0.1));
  values.add(var(-0.0));
  values.add(var(2.0));
  values.add(var(1.7976931348623157e308));
  values.add(var(1e21));
  values.add(var(-123456.789e-10));
  values.add(var(std::numeric_limits<double>::infinity()));
  values.add(var(std::numeric_limits<double>::quiet_NaN()));
  values.add(var(true));
  values.add(var(false));
  var null_value;
  null_value.set_type(var::type_null, false);
  values.add(null_value);
  var empty_array;
  empty_array.vara();
  values.add(empty_array);
  var empty_object;
  empty_object.propset();
  values.add(empty_object);

  property_set& keys = set["keys"].propset();
  keys[id("q\"k\\")] = "v";
  keys[id("tab\tkey\n")] = 1;
  keys[id("\xc3\xa9")] = 2;
  keys[id("/\\u0041")] = 3;
  keys[id("\xff")] = 4;
  return root;
}

void save(const std::string& path, const string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  EXPECT_EQ(std::fwrite(text.c_str(), 1, static_cast<std::size_t>(text.get_length()), f),
            static_cast<std::size_t>(text.get_length()));
  std::fclose(f);
}

}  // namespace

TEST(json_external, table_is_written_for_strict_readers) {
  const var root = table();
  string one_line;
  json::write(root, one_line, false);
  const string multi_line = json::get_json(root);

  // Both forms read back here to the same values (NaN comes back as null).
  for (const string* text : std::initializer_list<const string*>{&one_line, &multi_line}) {
    var back;
    const char* cursor = text->c_str();
    json::parse(back, cursor);
    EXPECT_EQ(*cursor, 0);
    string again;
    json::write(back, again, false);
    var twice;
    cursor = again.c_str();
    json::parse(twice, cursor);
    EXPECT_EQ(json_test::canon(twice), json_test::canon(back));
    EXPECT_EQ(back.propset()["values"].vara().get_count(), 26);
  }

  const char* out = std::getenv("JSON_TABLE_OUT");
  if (out == nullptr || *out == 0) GTEST_SKIP() << "JSON_TABLE_OUT not set: no files for the outside readers";
  save(std::string(out) + "/table_one_line.json", one_line);
  save(std::string(out) + "/table_multi_line.json", multi_line);
}

// The other way: documents that outside writers made (python's json module, jq and node, each in
// its own spacing, escaping and number forms) are read here and written back, and the script
// compares what it reads of the written form with what it read of the writer's own text.
TEST(json_external, reads_what_outside_writers_write) {
  const char* in = std::getenv("JSON_READ_IN");
  if (in == nullptr || *in == 0) GTEST_SKIP() << "JSON_READ_IN not set: no documents of outside writers";
  int read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(in)) {
    const std::string path = entry.path().string();
    if (entry.path().extension() != ".json") continue;
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    var doc;
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    json::parse(doc, cursor, end);
    while (cursor < end && (*cursor == ' ' || *cursor == '\t' || *cursor == '\r' || *cursor == '\n')) ++cursor;
    EXPECT_EQ(cursor, end) << path << ": stopped at byte " << (cursor - text.data());
    string back;
    json::write(doc, back, false);
    save(path + ".back", back);
    ++read;
  }
  EXPECT_GT(read, 0) << "no .json files in " << in;
}
