// The preference store's settings and song list: the file under $HOME read once (defaults when it
// is missing, corrupt or truncated, and then kept until the user changes something), rewritten
// whole through a temporary on every change, values read back in range, and the songs' display
// order whatever order the archive lists them in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "skiplets/preference_settings.h"
#include "skiplets_test_home.h"
#include "tests/support/planted_fifo.h"

namespace {

namespace fs = std::filesystem;

// The items keep the order given here, which the song tests rely on because the store's song order
// is made of positions in such a list.
string_array<> texts(std::initializer_list<const char*> items) {
  string_array<> out;
  for (const char* item : items) out.add(item);
  return out;
}

// The archive's songs in an order of its own.
const string_array<> archive_names = texts({"flapping.mp3", "Song.MP3", "plinket.mp3", "baby.mp3"});
const string_array<> archive_paths =
    texts({"music\\flapping.mp3", "music\\Song.MP3", "music\\plinket.mp3", "music\\baby.mp3"});

// Gives each test a home folder of its own, so a preference file written by one test is not the
// one another test reads.
class Preferences : public skiplets_test::private_home {
 protected:
  // Builds a new store on each call, which reads the file as it stands at that moment. A test that
  // has just written a file must call this again to see it.
  preference_settings store() { return preference_settings(archive_names, archive_paths); }
};

TEST_F(Preferences, TheFileLivesUnderTheHomeConfigFolder) {
  EXPECT_EQ(std::string(preference_settings::file_path().c_str()),
            home() + "/.config/zelq/system/config/skiplet/preference.json");
  ::setenv("XDG_CONFIG_HOME", (home() + "/elsewhere").c_str(), 1);
  // The second call follows the changed variable, so the path is worked out on each call rather
  // than remembered, and XDG_CONFIG_HOME takes the place of the .config folder under the home.
  EXPECT_EQ(std::string(preference_settings::file_path().c_str()),
            home() + "/elsewhere/zelq/system/config/skiplet/preference.json");
}

TEST_F(Preferences, FirstStartUsesTheDefaultsAndWritesNothing) {
  preference_settings p = store();
  EXPECT_EQ(p.get_number_of_characters(), 20);
  EXPECT_TRUE(p.get_background_music());
  // The current song is an index from 0 into the display order, not into the archive: index 1 is
  // Plinket Melody here, while the archive's index 1 is Song.MP3.
  EXPECT_EQ(p.get_current_music(), 1);
  EXPECT_STREQ(p.song_name(1).c_str(), "Plinket Melody");
  for (const char* off : {"流星", "小惑星", "Wheat", "Stars", "Star3", "MoonCow", "Baby"}) EXPECT_FALSE(p.is_active(off)) << off;
  for (const char* on : {"Speedy", "Patrol", "月", "プリンケット"}) EXPECT_TRUE(p.is_active(on)) << on;
  EXPECT_EQ(p.get_velocity("Speedy"), 5);  // the defaults store 5 for every name
  // Constructing the store and calling its getters must leave the disk alone; the file first
  // appears when a setter saves.
  EXPECT_FALSE(fs::exists(preference_file()));
  EXPECT_FALSE(p.file_unreadable);
}

// A file that parses replaces the built-in defaults as a whole instead of being laid over them.
// With no entry in it, Baby reads as active, the music as off and the song as 0, where a first
// start gives off, on and 1.
TEST_F(Preferences, KeysTheFileLacksFallBackToTheGettersDefaults) {
  write_preferences("{\"NumberOfCharacters\": 50}");
  preference_settings p = store();
  EXPECT_EQ(p.get_number_of_characters(), 20);
  EXPECT_TRUE(p.is_active("Baby"));
  EXPECT_FALSE(p.get_background_music());
  EXPECT_EQ(p.get_current_music(), 0);
  // Velocity defaults are stored on first read: Speedy 10, プリンケット2 2, everyone else 5.
  EXPECT_EQ(p.get_velocity("Speedy"), 10);
  EXPECT_EQ(p.get_velocity("プリンケット2"), 2);
  EXPECT_EQ(p.get_velocity("Duck"), 5);
  EXPECT_EQ(p.settings["character"].propset()["Speedy"].propset()["velocity"].int32(), 10);
}

TEST_F(Preferences, ValuesOutOfRangeReadBackClamped) {
  // Each row gives the file's text, then the expected number of characters (1 to 20), Duck's
  // velocity (0 to 10) and the song index (0 to 3, for four songs). A missing key gives 20, 5 and
  // 0. Other types are converted before the range is applied: the text "7" gives 7, 7.9 drops its
  // fraction to 7, true gives 1, and "fast" or an array gives 0.
  const struct {
    const char* json;
    int characters, velocity, music;
  } rows[] = {
      {"{\"NumberOfCharacters\":0, \"CurrentMusic\":3}", 1, 5, 3},
      {"{\"NumberOfCharacters\":-3, \"CurrentMusic\":-1}", 1, 5, 0},
      {"{\"NumberOfCharacters\":21, \"CurrentMusic\":4}", 20, 5, 3},
      {"{\"NumberOfCharacters\":5000000000, \"CurrentMusic\":99999999999}", 20, 5, 3},
      {"{\"NumberOfCharacters\":\"7\", \"character\":{\"Duck\":{\"velocity\":7.9}}}", 7, 7, 0},
      {"{\"character\":{\"Duck\":{\"velocity\":-4}}}", 20, 0, 0},
      {"{\"character\":{\"Duck\":{\"velocity\":1e300}}}", 20, 10, 0},
      {"{\"character\":{\"Duck\":{\"velocity\":\"fast\"}}}", 20, 0, 0},
      {"{\"NumberOfCharacters\":true, \"character\":{\"Duck\":{\"velocity\":[3]}}}", 1, 0, 0},
  };
  for (const auto& row : rows) {
    write_preferences(row.json);
    preference_settings p = store();
    EXPECT_EQ(p.get_number_of_characters(), row.characters) << row.json;
    EXPECT_EQ(p.get_velocity("Duck"), row.velocity) << row.json;
    EXPECT_EQ(p.get_current_music(), row.music) << row.json;
  }
}

TEST_F(Preferences, ActiveFlagsReadAsTheFrameworkReadsBooleans) {
  // A text is false only when it is empty, "0" or "false" in either case, so "no" counts as true.
  // An explicit null is false, although a missing Active key reads as true.
  const struct {
    const char* value;
    bool active;
  } rows[] = {{"\"false\"", false}, {"\"FALSE\"", false}, {"\"0\"", false}, {"\"\"", false},
              {"\"no\"", true},     {"\"yes\"", true},    {"\"1\"", true},  {"true", true},
              {"false", false},     {"0", false},         {"2", true},      {"null", false}};
  for (const auto& row : rows) {
    // The value is spliced in as raw JSON, which is why the rows for texts carry their own
    // quotation marks.
    write_preferences(std::string("{\"character\":{\"Duck\":{\"Active\":") + row.value + "}}}");
    EXPECT_EQ(store().is_active("Duck"), row.active) << row.value;
  }
}

TEST_F(Preferences, UnreadableFilesGiveTheDefaultsAndStayUntilAChange) {
  // The array and the bare number are valid JSON but no object at the top, and count as unreadable
  // just as broken text does.
  const char* bad[] = {"{\"NumberOfCharacters\": 5, \"character\": {\"Duck\": {",  // truncated
                       "\x01\x02garbage", "[1, 2, 3]", "42", "{\"a\" 1}"};
  for (const char* text : bad) {
    write_preferences(text);
    preference_settings p = store();
    EXPECT_TRUE(p.file_unreadable) << text;
    // The truncated text sets 5 before it breaks off; reading 20 shows that nothing parsed before
    // the error is kept.
    EXPECT_EQ(p.get_number_of_characters(), 20) << text;
    EXPECT_TRUE(p.get_background_music()) << text;
    EXPECT_FALSE(p.is_active("Baby")) << text;
    EXPECT_EQ(read_preferences(), text) << "kept as it was";
    // The setter saves at once, so the unreadable text is replaced here by the full defaults with
    // Duck switched off.
    p.set_active("Duck", false);
    property_set back;
    const std::string written = read_preferences();
    ASSERT_TRUE(preference_settings::read_settings(back, written.c_str(), static_cast<strsize>(written.size())));
    EXPECT_FALSE(back["character"].propset()["Duck"].propset()["Active"].get_bool(true));
    EXPECT_EQ(back["NumberOfCharacters"].int32(), 20) << "the defaults plus the change";
    EXPECT_FALSE(back["character"].propset()["Baby"].propset()["Active"].get_bool(true));
  }
}

// A FIFO in the file's place holds no reader: it reads at once as an empty file does, and a change
// replaces it with a regular file.
TEST_F(Preferences, AFifoInTheFilesPlaceReadsAtOnceAsAnEmptyFile) {
  test_support::planted_fifo fifo(preference_file());
  preference_settings p = store();
  EXPECT_FALSE(fifo.released());
  EXPECT_EQ(p.get_number_of_characters(), 20);
  p.set_active("Baby", false);
  // The temporary is moved over the name, which swaps the FIFO for a regular file. Opening the
  // FIFO itself for writing could wait for a reader that never comes.
  EXPECT_TRUE(fs::is_regular_file(preference_file()));
  EXPECT_FALSE(store().is_active("Baby"));
}

TEST_F(Preferences, EveryChangeRewritesTheWholeFileThroughATemporary) {
  // The input begins with a UTF-8 byte-order mark, which the reader must skip, and holds a key
  // that no setter here touches, which must survive the rewrite.
  write_preferences("\xEF\xBB\xBF{\"WindowLayout\":\"kept\", \"character\":{\"Duck\":{\"Active\":\"1\"}}}");
  preference_settings p = store();
  EXPECT_TRUE(p.is_active("Duck"));
  p.set_active("Duck", false);
  p.set_velocity("Duck", 8);
  p.set_number_of_characters(13);
  p.set_current_music(2);
  p.set_background_music(true);
  const std::string written = read_preferences();
  EXPECT_NE(written.find("\"WindowLayout\":\"kept\""), std::string::npos) << written;
  EXPECT_NE(written.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark is written";
  property_set back;
  ASSERT_TRUE(preference_settings::read_settings(back, written.c_str(), static_cast<strsize>(written.size())));
  property_set& duck = back["character"].propset()["Duck"].propset();
  // Flags are written as the texts "0" and "1", not as JSON booleans, while the numbers stay
  // numbers.
  EXPECT_STREQ(duck["Active"].get_string().c_str(), "0");
  EXPECT_EQ(duck["velocity"].int32(), 8);
  EXPECT_EQ(back["NumberOfCharacters"].int32(), 13);
  EXPECT_EQ(back["CurrentMusic"].int32(), 2);
  EXPECT_STREQ(back["BackgroundMusic"].get_string().c_str(), "1");
  // Only the file itself is left in its folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(preference_file()).parent_path())) ++entries;
  // A temporary left behind by any of the five saves would make this more than one.
  EXPECT_EQ(entries, 1);
}

TEST_F(Preferences, TheFileIsReadOnce) {
  write_preferences("{\"NumberOfCharacters\": 4}");
  preference_settings p = store();
  write_preferences("{\"NumberOfCharacters\": 9}");
  // The second file was in place before the first getter ran, so 4 shows that the reading happens
  // in the constructor and not on first use.
  EXPECT_EQ(p.get_number_of_characters(), 4);
}

TEST_F(Preferences, AFailedWriteKeepsTheChangeInMemory) {
  // A folder where the file should be: nothing can replace it.
  fs::create_directories(preference_file());
  preference_settings p = store();
  p.set_number_of_characters(3);
  // The setter above has already tried to save without reporting the failure; calling save
  // directly is what shows it.
  EXPECT_FALSE(p.save());
  EXPECT_EQ(p.get_number_of_characters(), 3);
  EXPECT_TRUE(fs::is_directory(preference_file()));
}

TEST_F(Preferences, SongsAreOrderedByTheListWhateverTheArchiveOrder) {
  preference_settings p = store();
  ASSERT_EQ(p.song_count(), 4);
  EXPECT_STREQ(p.song_name(0).c_str(), "Plinket Song");
  EXPECT_STREQ(p.song_path(0).c_str(), "music\\Song.MP3");
  EXPECT_STREQ(p.song_path(3).c_str(), "music\\flapping.mp3");
  EXPECT_STREQ(p.song_name(3).c_str(), "Wings");
  // An index outside 0 to 3, on either side, gives an empty text instead of failing.
  EXPECT_TRUE(p.song_name(4).is_empty());
  EXPECT_TRUE(p.song_path(-1).is_empty());
}

TEST_F(Preferences, SongOrderHoldsOnlyValidIndicesWithoutGaps) {
  property_set list;
  const std::string json =
      "{\"song.mp3\":{\"order\":1,\"name\":\"A\"}, \"gone.mp3\":{\"order\":2,\"name\":\"B\"},"
      " \"baby.mp3\":{\"order\":7,\"name\":\"C\"}, \"plinket.mp3\":{\"order\":0}, \"SONG.mp3\":{\"order\":3},"
      " \"flapping.mp3\":\"no object\"}";
  ASSERT_TRUE(preference_settings::read_settings(list, json.c_str(), static_cast<strsize>(json.size())));
  const numeric_array<int> order =
      preference_settings::order_songs(list, texts({"plinket.mp3", "song.mp3", "baby.mp3", "flapping.mp3", "extra.mp3"}));
  // Named songs by their order (a missing file and a bad order take no place, a song is never
  // placed twice), then the archive's unnamed songs in listing order.
  ASSERT_EQ(order.get_count(), 5);
  // Each entry is a position in the names passed in. song.mp3 (order 1) and baby.mp3 (order 7)
  // come first as 1 and 2, the gap between their orders closed up. plinket.mp3 has order 0 and
  // flapping.mp3 has no object, so they join the unlisted extra.mp3 behind them as 0, 3 and 4.
  const int expected[] = {1, 2, 0, 3, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(order[i], expected[i]) << i;
  // The list still names songs here, but without archive entries there is no index to hold.
  EXPECT_EQ(preference_settings::order_songs(list, string_array<>()).get_count(), 0);
}

}  // namespace
