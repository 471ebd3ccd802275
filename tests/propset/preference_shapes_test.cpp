// The screen saver's JSON texts (the character catalogue, the default preferences and the
// user's preference file) read into property sets and written back in the framework's fixed
// multi-line layout. Reading adds each key in front, so every read-and-write cycle reverses the
// keys of every object while arrays keep their order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "text/string.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// The file's bytes without the leading UTF-8 byte-order mark, as the preference code reads them.
std::string fixture(const char* name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(text.empty()) << name;
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0) text.erase(0, 3);
  return text;
}

void read_set(property_set& set, const std::string& text) {
  const char* cursor = text.c_str();
  set.parse_json(cursor, cursor + text.size() - 1);
}

void read_var(var& v, const std::string& text) {
  const char* cursor = text.c_str();
  v.parse_json(cursor, cursor + text.size() - 1);
}

// A set's member (or a member's member) without adding anything on the way.
const property* probe(const property_set& set, const char* name) { return set.find(name); }

}  // namespace

TEST(PreferenceShapes, CharacterCatalogueReadsAndWritesBackReversingEachEntry) {
  var catalogue;
  read_var(catalogue, fixture("character_catalogue.json"));
  ASSERT_EQ(catalogue.get_type(), var::type_vara);
  var_array& entries = catalogue.vara();
  ASSERT_EQ(entries.get_count(), 3);

  property_set& first = entries[0].propset();
  EXPECT_STREQ(first["Name"].get_string().c_str(), "第一号");
  EXPECT_EQ(first["FriendlyOrder"].get_value().get_type(), var::type_int64);
  EXPECT_EQ(first["FriendlyOrder"].int32(), 1);
  EXPECT_EQ(first["Duration"].get_value().get_type(), var::type_double);
  EXPECT_EQ(first["Duration"].get_double(), 0.5);
  // "zorder" is optional: probing for it leaves the entry as it was.
  const int members = first.get_count();
  EXPECT_EQ(probe(first, "zorder"), nullptr);
  EXPECT_FALSE(first.has("zorder"));
  EXPECT_EQ(first.get_count(), members);
  EXPECT_EQ(entries[1].propset()["zorder"].int32(), -30);
  EXPECT_STREQ(entries[2].propset()["Direction"].get_string().c_str(), "LEFT_TO_RIGHT");

  const char* reversed =
      "[{\"Direction\":\"RIGHT_TO_LEFT\", \r\n\"Duration\":0.5, \r\n\"Number\":3, \r\n\"Extension\":\"png\", \r\n"
      "\"Prefix\":\"character2_\", \r\n\"FriendlyOrder\":1, \r\n\"FriendlyName\":\"First Generation Plinket\", \r\n"
      "\"Name\":\"第一号\"\r\n}, \r\n"
      "{\"zorder\":-30, \r\n\"Direction\":\"RIGHT_TO_LEFT\", \r\n\"Duration\":0.1, \r\n\"Number\":1, \r\n"
      "\"Extension\":\"png\", \r\n\"Prefix\":\"character29_\", \r\n\"FriendlyOrder\":23, \r\n\"FriendlyName\":\"Star\", \r\n"
      "\"Name\":\"Star3\"\r\n}, \r\n"
      "{\"zorder\":-3, \r\n\"Direction\":\"LEFT_TO_RIGHT\", \r\n\"Duration\":0.5, \r\n\"Number\":1, \r\n"
      "\"Extension\":\"png\", \r\n\"Prefix\":\"character14_\", \r\n\"FriendlyOrder\":28, \r\n\"FriendlyName\":\"Asteroid\", \r\n"
      "\"Name\":\"小惑星\"\r\n}\r\n]";
  const string once = catalogue.get_json();
  EXPECT_STREQ(once.c_str(), reversed);

  // A second cycle restores the file's own key order; the entries never move.
  var again;
  read_var(again, std::string(once.c_str(), static_cast<std::size_t>(once.get_length())));
  const string twice = again.get_json();
  const char* restored_first =
      "[{\"Name\":\"第一号\", \r\n\"FriendlyName\":\"First Generation Plinket\", \r\n\"FriendlyOrder\":1, \r\n"
      "\"Prefix\":\"character2_\", \r\n\"Extension\":\"png\", \r\n\"Number\":3, \r\n\"Duration\":0.5, \r\n"
      "\"Direction\":\"RIGHT_TO_LEFT\"\r\n}, \r\n";
  EXPECT_EQ(std::string(twice.c_str()).substr(0, std::string(restored_first).size()), restored_first);
  var third;
  read_var(third, std::string(twice.c_str(), static_cast<std::size_t>(twice.get_length())));
  EXPECT_STREQ(third.get_json().c_str(), reversed);
}

TEST(PreferenceShapes, DefaultPreferencesKeepTheirTextFlagsAndNumbers) {
  property_set settings;
  read_set(settings, fixture("default_preferences.json"));
  EXPECT_EQ(settings["NumberOfCharacters"].int32(), 20);
  EXPECT_EQ(settings["CurrentMusic"].int32(), 1);
  EXPECT_EQ(settings["BackgroundMusic"].get_value().get_type(), var::type_string);
  EXPECT_TRUE(settings["BackgroundMusic"].get_bool());

  const property* characters = probe(settings, "character");
  ASSERT_NE(characters, nullptr);
  const property_set& per_name = characters->propset();
  ASSERT_NE(probe(per_name, "流星"), nullptr);
  const property_set& meteor = probe(per_name, "流星")->propset();
  EXPECT_FALSE(probe(meteor, "Active")->get_bool(true));
  EXPECT_TRUE(probe(probe(per_name, "Speedy")->propset(), "Active")->get_bool(false));
  // A velocity written as 5.000000 is a real number that reads as the integer 5.
  EXPECT_EQ(probe(meteor, "velocity")->get_value().get_type(), var::type_double);
  EXPECT_EQ(probe(meteor, "velocity")->int32(), 5);
  // Names the defaults lack are asked through find/has and stay absent.
  EXPECT_EQ(probe(per_name, "Baby"), nullptr);
  EXPECT_FALSE(per_name.has("Baby"));
  EXPECT_EQ(per_name.get_count(), 3);

  // Written back: keys reversed at both levels, the flags still the texts "1" and "0".
  EXPECT_STREQ(settings.get_json().c_str(),
               "{\"character\":{\"流星\":{\"Active\":\"0\", \r\n\"velocity\":5.0\r\n}, \r\n"
               "\"Speedy\":{\"Active\":\"1\", \r\n\"velocity\":5.0\r\n}, \r\n"
               "\"第一号\":{\"Active\":\"1\", \r\n\"velocity\":5.0\r\n}\r\n}, \r\n"
               "\"BackgroundMusic\":\"1\", \r\n\"CurrentMusic\":1, \r\n\"NumberOfCharacters\":20\r\n}");
}

TEST(PreferenceShapes, PreferenceFileRoundTripsWithChangesAndUnknownKeys) {
  const std::string file = fixture("preference.json");
  property_set settings;
  read_set(settings, file);
  EXPECT_EQ(settings.get_count(), 5);
  EXPECT_EQ(settings["NumberOfCharacters"].int32(), 50);
  EXPECT_FALSE(settings["BackgroundMusic"].get_bool(true));
  property_set& per_name = settings["character"].propset();
  EXPECT_FALSE(per_name["Baby"].propset()["Active"].get_bool(true));
  EXPECT_EQ(per_name["Baby"].propset()["velocity"].int32(), 7);
  // A real boolean in the file reads as a flag too.
  EXPECT_EQ(per_name["Speedy"].propset()["Active"].get_value().get_type(), var::type_bool);
  EXPECT_TRUE(per_name["Speedy"].propset()["Active"].get_bool(false));

  // A name without settings is probed, not indexed: nothing is added to the file.
  EXPECT_FALSE(per_name.has("Duck"));
  EXPECT_EQ(per_name.find("Duck"), nullptr);
  EXPECT_EQ(per_name.get_count(), 2);

  // Without changes, writing reverses every object of the file.
  EXPECT_STREQ(settings.get_json().c_str(),
               "{\"character\":{\"Speedy\":{\"Active\":true, \r\n\"velocity\":10\r\n}, \r\n"
               "\"Baby\":{\"velocity\":7.9, \r\n\"Active\":\"0\"\r\n}\r\n}, \r\n"
               "\"NumberOfCharacters\":50, \r\n\"CurrentMusic\":0, \r\n\"BackgroundMusic\":\"0\", \r\n"
               "\"WindowLayout\":\"kept \\\"as\\\" is\"\r\n}");

  // The settings the dialog changes: flags stored as the texts "1"/"0", numbers as integers;
  // an existing key keeps its place, a new one goes in front.
  per_name["Baby"].propset()["Active"] = "1";
  per_name["Duck"].propset()["Active"] = "0";
  settings["NumberOfCharacters"] = 20;
  const string written = settings.get_json();
  EXPECT_STREQ(written.c_str(),
               "{\"character\":{\"Duck\":{\"Active\":\"0\"\r\n}, \r\n"
               "\"Speedy\":{\"Active\":true, \r\n\"velocity\":10\r\n}, \r\n"
               "\"Baby\":{\"velocity\":7.9, \r\n\"Active\":\"1\"\r\n}\r\n}, \r\n"
               "\"NumberOfCharacters\":20, \r\n\"CurrentMusic\":0, \r\n\"BackgroundMusic\":\"0\", \r\n"
               "\"WindowLayout\":\"kept \\\"as\\\" is\"\r\n}");

  // Read again: the same members, the unknown key unchanged, the flags still texts.
  property_set back;
  read_set(back, std::string(written.c_str(), static_cast<std::size_t>(written.get_length())));
  EXPECT_STREQ(back["WindowLayout"].get_string().c_str(), "kept \"as\" is");
  property_set& names_back = back["character"].propset();
  EXPECT_EQ(names_back["Baby"].propset()["Active"].get_value().get_type(), var::type_string);
  EXPECT_TRUE(names_back["Baby"].propset()["Active"].get_bool(false));
  EXPECT_FALSE(names_back["Duck"].propset()["Active"].get_bool(true));
  EXPECT_EQ(back["NumberOfCharacters"].int32(), 20);
  // Two cycles from the file as first written give its own order back, byte for byte.
  property_set original;
  read_set(original, file);
  const string once = original.get_json();
  property_set cycled;
  read_set(cycled, std::string(once.c_str(), static_cast<std::size_t>(once.get_length())));
  EXPECT_STREQ(cycled.get_json().c_str(), file.c_str());
}

TEST(PreferenceShapes, EmptyAndMissingTextsLeaveTheSettingsEmpty) {
  property_set settings;
  const char* empty = "";
  json::parse(settings, empty);
  EXPECT_EQ(settings.get_count(), 0);
  // The getters' defaults come from probing, which adds nothing.
  EXPECT_EQ(settings.find("NumberOfCharacters"), nullptr);
  EXPECT_EQ(settings.get_count(), 0);
  EXPECT_STREQ(settings.get_json().c_str(), "{\r\n}");
}
