// The saver's JSON resources as the saver reads them: the character catalogue, the default
// preferences and the song list, through the framework's own JSON reader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// Reads the JSON files under ASSETS_JSON_DIR, parses them with the framework's reader and compares
// the entries with tables written in the tests. The text goes from resource into read_value where
// the file holds an array, or into read_set where it holds a keyed set, and the tests then walk
// the result. The catalogue's "Name" ties the files together: it is the same in both languages,
// and the default preferences are looked up by it.
std::string resource(const char* name) {
  std::ifstream in(std::string(ASSETS_JSON_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string text(const string& s) { return s.c_str(); }

var read_value(const std::string& json) {
  var v;
  const char* cursor = json.c_str();
  // The end handed to the parser is the last character itself, not the position after it.
  json::parse(v, cursor, json.c_str() + json.size() - 1);
  return v;
}

// Like read_value, but parses straight into a property set, for files whose outermost value is an
// object with keys.
property_set read_set(const std::string& json) {
  property_set set;
  const char* cursor = json.c_str();
  json::parse(set, cursor, json.c_str() + json.size() - 1);
  return set;
}

// Names whose "Active" must be false in the default preferences; for the other catalogue names it
// must be true.
const char* const switched_off[] = {"流星", "小惑星", "Wheat", "Stars", "Star3", "MoonCow", "Baby"};

}  // namespace

TEST(saver_resources, catalogue_in_both_languages_carries_the_names_the_saver_has_rules_for) {
  var english = read_value(resource("123_catalogue_1033.json"));
  var japanese = read_value(resource("123_catalogue_17.json"));
  var_array& en = english.vara();
  var_array& ja = japanese.vara();
  // The counts are asserted, not just expected, because the loops below index both arrays up to
  // 29.
  ASSERT_EQ(en.get_count(), 30);
  ASSERT_EQ(ja.get_count(), 30);
  for (int i = 0; i < 30; ++i) {
    property_set& e = en[i].propset();
    property_set& j = ja[i].propset();
    // "Name" must agree at the same index in both files because lookups go by it. The text that
    // differs by language is in "FriendlyName".
    EXPECT_EQ(text(e["Name"].get_string()), text(j["Name"].get_string())) << i;
    // The order counts from 1 while the index counts from 0, so the entry at index 0 has order 1.
    EXPECT_EQ(e["FriendlyOrder"].int32(), i + 1);
    EXPECT_EQ(text(e["Extension"].get_string()), "png");
    // rfind limited to position 0 is a starts-with test: it gives 0 on a match and npos otherwise,
    // without searching further into the text.
    EXPECT_EQ(text(e["Prefix"].get_string()).rfind("character", 0), 0u);
  }
  EXPECT_EQ(text(en[0].propset()["FriendlyName"].get_string()), "First Generation Plinket");
  EXPECT_EQ(text(ja[0].propset()["FriendlyName"].get_string()), "第1号プリンケット");

  // Names that the views and the speed rules single out, with what they rely on.
  struct {
    const char* name;
    const char* prefix;
    const char* direction;
    int zorder;  // 0: key absent
  } rules[] = {
      {"Speedy", "character16_", "RIGHT_TO_LEFT", 0}, {"Patrol", "character6_", "RIGHT_TO_LEFT", 0},
      {"月", "character9_", "LEFT_TO_RIGHT", -10},     {"流星", "character12_", "LEFT_TO_RIGHT", -5},
      {"小惑星", "character14_", "LEFT_TO_RIGHT", -3}, {"Stars", "character24_", "RIGHT_TO_LEFT", -20},
      {"Star3", "character29_", "RIGHT_TO_LEFT", -30}, {"MoonCow", "character21_", "RIGHT_TO_LEFT", 0},
      {"プリンケット2", "character3_", "RIGHT_TO_LEFT", 0},
  };
  for (const auto& rule : rules) {
    // The scan goes on after a match, so the count catches a name that occurs twice as well as one
    // that is absent.
    int found = 0;
    for (int i = 0; i < 30; ++i) {
      property_set& e = en[i].propset();
      if (text(e["Name"].get_string()) != rule.name) continue;
      ++found;
      EXPECT_EQ(text(e["Prefix"].get_string()), rule.prefix) << rule.name;
      EXPECT_EQ(text(e["Direction"].get_string()), rule.direction) << rule.name;
      // A rule with 0 demands that the key is absent, not that it holds 0: "Speedy" must have no
      // "zorder", while "月" must have one of -10.
      EXPECT_EQ(e.has("zorder"), rule.zorder != 0) << rule.name;
      if (rule.zorder) {
        EXPECT_EQ(e["zorder"].int32(), rule.zorder) << rule.name;
      }
    }
    EXPECT_EQ(found, 1) << rule.name;
  }
}

TEST(saver_resources, defaults_give_the_first_start_the_saver_promises) {
  property_set defaults = read_set(resource("124_defaults_1033.json"));
  EXPECT_EQ(defaults["NumberOfCharacters"].int32(), 20);
  EXPECT_EQ(defaults["CurrentMusic"].int32(), 1);
  EXPECT_TRUE(defaults["BackgroundMusic"].get_bool());

  var catalogue = read_value(resource("123_catalogue_1033.json"));
  property_set& characters = defaults["character"].propset();
  // Together with the lookup of each catalogue name below, the equal count rules out leftover
  // entries for characters that the catalogue does not have.
  EXPECT_EQ(characters.get_count(), 30);
  for (int i = 0; i < catalogue.vara().get_count(); ++i) {
    const std::string name = text(catalogue.vara()[i].propset()["Name"].get_string());
    // Asserted before the entry is used, so a missing character stops the test with its name in
    // the message.
    ASSERT_NE(characters.find(name.c_str()), nullptr) << name;
    property_set& entry = characters[name.c_str()].propset();
    bool off = false;
    // Ends up true if the name is in the list. "Stars" is listed, so its entry must be inactive;
    // "Speedy" is not, so its entry must be active.
    for (const char* n : switched_off) off = off || name == n;
    EXPECT_EQ(entry["Active"].get_bool(true), !off) << name;
    EXPECT_EQ(entry["velocity"].int32(), 5) << name;
    // The same number is read once as an int32 and once as a double, so that both ways of reading
    // it are covered.
    EXPECT_DOUBLE_EQ(entry["velocity"].get_double(), 5.0) << name;
  }
}

TEST(saver_resources, song_lists_order_and_name_the_four_songs) {
  // The file name is the key in both lists. The order must be the same in each language, and just
  // the shown name is translated.
  struct {
    const char* file;
    int order;
    const char* english;
    const char* japanese;
  } songs[] = {{"song.mp3", 1, "Plinket Song", "歌"},
               {"plinket.mp3", 2, "Plinket Melody", "音楽"},
               {"baby.mp3", 3, "Baby Plinket", "ベービー"},
               {"flapping.mp3", 4, "Wings", "羽"}};
  property_set english = read_set(resource("125_songs_1033.json"));
  property_set japanese = read_set(resource("125_songs_17.json"));
  EXPECT_EQ(english.get_count(), 4);
  EXPECT_EQ(japanese.get_count(), 4);
  for (const auto& s : songs) {
    // With both counts at four and each of the four keys found in both sets, neither list can hold
    // a further song.
    ASSERT_NE(english.find(s.file), nullptr) << s.file;
    ASSERT_NE(japanese.find(s.file), nullptr) << s.file;
    EXPECT_EQ(english[s.file].propset()["order"].int32(), s.order);
    EXPECT_EQ(japanese[s.file].propset()["order"].int32(), s.order);
    EXPECT_EQ(text(english[s.file].propset()["name"].get_string()), s.english);
    EXPECT_EQ(text(japanese[s.file].propset()["name"].get_string()), s.japanese);
  }
}
