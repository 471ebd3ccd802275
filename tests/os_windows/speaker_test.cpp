// Speech voices on espeak-ng, spoken into a WAV file and measured with `sox --i`.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "os/windows/tts_speaker.h"
#include "platform/com/com.h"
#include "platform/speech/speech.h"

namespace {

// Tests the speaker end to end: the fixture points the platform's speech output at a WAV file in a
// folder of its own, a test speaks into it, and the length sox reports shows how much sound
// arrived. Lengths are held against loose bounds instead of exact values. The first two tests need
// no fixture, since they only map language names and choose voices. A missing or unreadable file
// measures -1.0, which fails the greater-than checks instead of throwing. The path goes to the
// shell in single quotes, so it must not contain one.
double seconds_of(const std::string& wav) {
  std::string out;
  if (FILE* pipe = popen(("sox --i -D '" + wav + "' 2>/dev/null").c_str(), "r")) {
    char buffer[64] = {};
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out = buffer;
    pclose(pipe);
  }
  return out.empty() ? -1.0 : std::stod(out);
}

class Speaker : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("zelq_speech_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    wav = (folder / "out.wav").string();
    platform::speech::set_output_file(wav);
  }
  void TearDown() override {
    // The output path is set outside the fixture object and outlives it, so it is replaced before
    // the folder it points into is deleted.
    platform::speech::set_output_file("");
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::string wav;
};

TEST(SpeakerLanguage, NamesMapToLanguageIds) {
  const std::map<std::string, std::string> table{{"ja", "411"}, {"empty", ""}};
  // Case is ignored, and the accented name is accepted both as the single byte EA and as the UTF-8
  // pair C3 AA. The table entry with an empty id ends at 409, just as the unknown "xx" does.
  const std::pair<const char*, const char*> cases[] = {
      {"English", "409"}, {"EN", "409"},   {"us", "409"},   {"en-us", "409"},          {"PT", "416"},
      {"Br", "416"},      {"portugues", "416"}, {"portugu\xEAs", "416"}, {"portugu\xC3\xAAs", "416"},
      {"ja", "411"},      {"JA", "411"},   {"empty", "409"}, {"xx", "409"}};
  for (const auto& [language, id] : cases) EXPECT_EQ(windows::tts::language_id(language, table), id) << language;
}

TEST(SpeakerTokens, AFemaleVoiceOfTheLanguageFirstThenAnyThenTheDefault) {
  using windows::tts::ISpObjectToken;
  const std::vector<ISpObjectToken> tokens{{"en-us", "409", "Male"},      {"pt-br", "416", "Male"},
                                           {"pt-br+f2", "416", "Female"}, {"de", "407", "Male"}};
  // One token is reused for all three selections, so the last one must overwrite "de" with the
  // empty id and still return true.
  ISpObjectToken chosen;
  ASSERT_TRUE(windows::tts::select_voice_token("416", tokens, chosen));
  EXPECT_EQ(chosen.id, "pt-br+f2") << "the female voice though a male one comes first";
  ASSERT_TRUE(windows::tts::select_voice_token("407", tokens, chosen));
  EXPECT_EQ(chosen.id, "de");
  ASSERT_TRUE(windows::tts::select_voice_token("411", tokens, chosen));
  EXPECT_EQ(chosen.id, "") << "the default voice";

  // The synthesiser's own tokens: each can be had again by its id, and is a voice it speaks with.
  const std::vector<ISpObjectToken> installed = platform::speech::voice_tokens();
  ASSERT_FALSE(installed.empty());
  ISpObjectToken again;
  ASSERT_EQ(windows::tts::get_token(installed.front().id, again), S_OK);
  EXPECT_EQ(again.language, installed.front().language);
  EXPECT_EQ(windows::tts::get_token("no such voice", again), E_INVALIDARG);
  platform::speech::voice voice;
  EXPECT_EQ(voice.set_voice(installed.front().id), S_OK);
}

TEST_F(Speaker, SpeaksSynchronouslyIntoTheOutput) {
  windows::tts::speaker voices;
  // With true as the last argument the call returns once the speech is done, so the file can be
  // measured on the next line.
  ASSERT_TRUE(voices.speak("en", "Hello from the saver", true));
  EXPECT_GT(seconds_of(wav), 0.5);
  // The empty text is refused before trimming; spaces only are spoken (as nothing).
  EXPECT_FALSE(voices.speak("en", "", true));
  EXPECT_TRUE(voices.speak("en", "   ", true));
  EXPECT_FALSE(voices.is_speaking("de"));
}

TEST_F(Speaker, MarkupIsTextUnlessAllowed) {
  windows::tts::speaker voices;
  ASSERT_TRUE(voices.speak("en", "a <break time=\"3000ms\"/> b", true));
  // Measured before the second speak, which goes to the same path.
  const double as_text = seconds_of(wav);
  voices.set_markup_allowed(true);
  ASSERT_TRUE(voices.speak("en", "a <break time=\"3000ms\"/> b", true));
  const double as_markup = seconds_of(wav);
  // The 3000 ms break alone lasts about three seconds if it is obeyed; 2.9 leaves a small margin.
  EXPECT_GT(as_markup, 2.9);
  // Rules out the -1.0 of a failed measurement, which would pass the less-than check below.
  EXPECT_GT(as_text, 0.0);
  EXPECT_LT(as_text, as_markup);
}

TEST_F(Speaker, AsynchronousSpeechAndStopPrepareAgain) {
  windows::tts::speaker voices;
  ASSERT_TRUE(voices.speak("PT", "Bom dia a todos os amigos", false));
  EXPECT_TRUE(voices.is_speaking("PT")) << "the caller goes on while the text is spoken";
  // Stopping while the job may still run is safe; the next use prepares a new voice.
  EXPECT_TRUE(voices.stop("PT"));
  EXPECT_FALSE(voices.is_speaking("PT"));
  ASSERT_TRUE(voices.speak("PT", "Bom dia", false));
  // Waits at most 500 times 10 ms, about five seconds, so speech that never ends fails the next
  // check instead of hanging the run.
  for (int i = 0; i < 500 && voices.is_speaking("PT"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(voices.is_speaking("PT"));
  EXPECT_GT(seconds_of(wav), 0.2);
  EXPECT_FALSE(voices.stop("never-used"));
}

TEST_F(Speaker, LanguageTableFromFile) {
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // loaded. It breaks off after the "broken" key, and the speaker must still work after reading
  // it.
  std::ofstream(folder / "lang.json") << R"({"deutsch": "407", "broken": )";
  windows::tts::speaker voices;
  voices.load_language_table((folder / "lang.json").c_str());
  ASSERT_TRUE(voices.speak("Deutsch", "Guten Morgen", true));
  EXPECT_GT(seconds_of(wav), 0.3);
  EXPECT_NE(platform::speech::select_voice("407", false), "");
}

}  // namespace
