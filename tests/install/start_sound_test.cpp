// The installer's start sound written from the program's resource and played on the null device,
// the WAV images the player takes, and the installer's service stopped and removed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "os/windows/os.h"
#include "platform/resources/resource_table.h"
#include "platform/wave/play_sound.h"
#include "tests/os_windows/user_manager.h"
#include "zorth/install.h"

namespace {

// Appends the low bytes first, as RIFF stores its numbers: 8000 in four bytes becomes 40 1F 00 00.
// The count must stay within 0 to 4, since a 32-bit value cannot be shifted by 32 bits or more.
void put_le(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Copies exactly four characters and no terminator, so a tag must be at least that long; this is
// why "fmt " carries its trailing space.
void put_tag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A mono 16-bit image of the samples at 8 kHz; an extra chunk before the format when asked.
std::vector<unsigned char> wave_of(const std::vector<std::int16_t>& samples, bool extra_chunk = false) {
  std::vector<unsigned char> body;
  put_tag(body, "WAVE");
  if (extra_chunk) {
    put_tag(body, "LIST");
    // The chunk states 3 bytes while 4 follow. A parser that steps over 3 without the padding byte
    // would look for the next tag one byte early and miss the format chunk.
    put_le(body, 3, 4);
    body.insert(body.end(), {'a', 'b', 'c', 0});  // odd length, padded
  }
  put_tag(body, "fmt ");
  put_le(body, 16, 4);
  put_le(body, 1, 2);
  put_le(body, 1, 2);
  put_le(body, 8000, 4);
  // Bytes per second must agree with the other fields: 8000 blocks of 2 bytes make 16000, and a
  // block is one channel of 16 bits.
  put_le(body, 16000, 4);
  put_le(body, 2, 2);
  put_le(body, 16, 2);
  put_tag(body, "data");
  put_le(body, static_cast<std::uint32_t>(samples.size() * 2), 4);
  // Going through the unsigned 16-bit type keeps the bit pattern of negative samples: -2 becomes
  // 0xFFFE and is stored as FE FF.
  for (const std::int16_t s : samples) put_le(body, static_cast<std::uint16_t>(s), 2);
  std::vector<unsigned char> out;
  put_tag(out, "RIFF");
  // The RIFF length leaves out the eight bytes of its own tag and length. Four samples without the
  // extra chunk give a body of 44 bytes and an image of 52.
  put_le(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<std::int16_t> chirp() {
  std::vector<std::int16_t> samples(800);
  // The remainder runs from 0 to 19999, so samples lie between -10000 and 9999: index 0 gives
  // -10000 and index 799 gives 77503 % 20000 - 10000 = 7503. The varied values make lost or
  // shifted samples show up in a comparison.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 97) % 20000 - 10000);
  return samples;
}

// Built on first use and kept until the program ends, because the resource table below holds a
// bare pointer into these bytes.
const std::vector<unsigned char>& start_sound() {
  static const std::vector<unsigned char> bytes = wave_of(chirp());
  return bytes;
}

// Reads through stream buffer iterators so that whitespace bytes are kept. A file that cannot be
// opened gives an empty vector.
std::vector<unsigned char> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cuts out just the data chunk, so two images with different headers compare equal when their
// samples do. An image the parser refuses gives an empty vector.
std::vector<unsigned char> samples_of(const std::vector<unsigned char>& image) {
  platform::wave_image parsed;
  if (!platform::parse_wave_image(image.data(), image.size(), parsed)) return {};
  return {image.begin() + static_cast<std::ptrdiff_t>(parsed.data_offset),
          image.begin() + static_cast<std::ptrdiff_t>(parsed.data_offset + parsed.data_length)};
}

}  // namespace

namespace platform {
// This program's resources: the start sound.
const resource_table& linked_resources() {
  static const resource_entry entries[] = {
      {"WAV", 0, nullptr, 100, 0, start_sound().data(), start_sound().size()}};
  static const resource_table table{entries, 1};
  return table;
}
}  // namespace platform

namespace {

using namespace install_test;

TEST_F(install_tree, TheStartSoundIsWrittenOnceAndPlayedToItsEnd) {
  const ::file::path root = (g_root / "root").c_str();
  const std::filesystem::path sound = g_root / "root/stage/start.wav";
  EXPECT_EQ(std::string(::install::start_sound_path(root).c_str()), sound.string());
  EXPECT_FALSE(::install::play_start_sound(root)) << "nothing to play yet";

  ASSERT_TRUE(::install::extract_start_sound(true, root));
  EXPECT_EQ(read_all(sound), start_sound());
  // A file that is there is kept when skipping is asked, and written anew otherwise.
  std::ofstream(sound, std::ios::binary | std::ios::trunc) << "kept";
  // Success is reported although nothing is written: the four bytes of "kept" are still there
  // afterwards.
  EXPECT_TRUE(::install::extract_start_sound(true, root));
  EXPECT_EQ(read_all(sound).size(), 4u);
  EXPECT_TRUE(::install::extract_start_sound(false, root));
  EXPECT_EQ(read_all(sound), start_sound());

  // The null device has to be chosen before playing, so that the test needs no sound hardware.
  setenv("ZELQ_AUDIO", "null", 1);
  const std::filesystem::path recorded = g_root / "played.wav";
  platform::set_null_audio_recording(recorded.c_str());
  EXPECT_TRUE(::install::play_start_sound(root));
  // Recording is switched off before the file is read back, and later sounds no longer go to this
  // test's path.
  platform::set_null_audio_recording(nullptr);
  EXPECT_TRUE(platform::wave_out_is_null());
  EXPECT_EQ(samples_of(read_all(recorded)), samples_of(start_sound()));
}

TEST(StartSound, OnlyWholePcmImagesOfSixteenBitsPlay) {
  const std::vector<std::int16_t> samples = {1, -2, 3, -4};
  struct image_case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool parses;
    std::size_t data_length;
  };
  std::vector<image_case> cases;
  cases.push_back({"plain", wave_of(samples), true, 8});
  cases.push_back({"padded chunk before the format", wave_of(samples, true), true, 8});
  std::vector<unsigned char> short_data = wave_of(samples);
  short_data.resize(short_data.size() - 3);  // claims 8 bytes, holds 5: two whole blocks remain
  cases.push_back({"data cut short", short_data, true, 4});
  std::vector<unsigned char> eight_bit = wave_of(samples);
  // Offset 34 is 12 bytes of RIFF header, 8 of chunk header and 14 into the format fields.
  eight_bit[34] = 8;  // bits per sample
  cases.push_back({"eight bits", eight_bit, false, 0});
  std::vector<unsigned char> compressed = wave_of(samples);
  // Offset 20 is the low byte of the format tag, the first field of the format chunk, which
  // wave_of sets to 1 for PCM.
  compressed[20] = 0x55;
  cases.push_back({"not PCM", compressed, false, 0});
  std::vector<unsigned char> huge_format = wave_of(samples);
  huge_format[16] = 0xff;
  // With the low byte set above, the length field reads FF 00 00 7F, that is 0x7F0000FF, so the
  // parser must check it against the bytes that remain.
  huge_format[19] = 0x7f;  // a format chunk longer than the image
  cases.push_back({"format past the end", huge_format, false, 0});
  std::vector<unsigned char> not_riff = wave_of(samples);
  not_riff[0] = 'X';
  cases.push_back({"not RIFF", not_riff, false, 0});
  const std::vector<unsigned char> whole = wave_of(samples);
  // Twelve bytes hold the RIFF tag, the length and the WAVE tag, with no chunk after them.
  cases.push_back({"header only", std::vector<unsigned char>(whole.begin(), whole.begin() + 12), false, 0});
  for (const image_case& c : cases) {
    platform::wave_image image;
    EXPECT_EQ(platform::parse_wave_image(c.bytes.data(), c.bytes.size(), image), c.parses) << c.what;
    // The length is checked for accepted images only; the 0 in the refused cases is never
    // compared.
    if (c.parses) {
      EXPECT_EQ(image.data_length, c.data_length) << c.what;
    }
  }
  EXPECT_FALSE(PlaySoundW(nullptr, nullptr, SND_FILENAME));
  EXPECT_FALSE(PlaySoundW(u"", nullptr, SND_FILENAME));
  EXPECT_FALSE(PlaySoundW(u"/nonexistent/start.wav", nullptr, SND_FILENAME));
}

// The installer's service as a user unit: a private user manager where systemd can run one, else
// the failure values.
TEST_F(install_tree, TheInstallServiceStopsAndGoesOrTellsWhyNot) {
  const std::filesystem::path home = g_root / "home";
  std::filesystem::create_directories(home);
  // Points the per-user configuration at the temporary tree, where the unit path below expects the
  // service's file.
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  const std::filesystem::path unit = home / ".config/systemd/user" / (std::string(::install::install_service_name) + ".service");
  {
    // The inner block ends the manager's life before the variable is unset on the normal path.
    const private_user_manager manager(home);
    const int32 missing = ::install::stop_install_service();
    // A service that is not there is not there, whoever would be asked to stop it.
    EXPECT_EQ(missing, 1060);
    if (!manager.running()) {
      EXPECT_EQ(::install::remove_install_service(), 1060);
      std::filesystem::create_directories(unit.parent_path());
      // A unit file written by hand makes the service exist without a manager. Stopping it then
      // fails as unsupported, while removal still succeeds by deleting the file.
      std::ofstream(unit) << "[Service]\nExecStart=/bin/true\n";
      EXPECT_EQ(::install::stop_install_service(), static_cast<int32>(ERROR_NOT_SUPPORTED));
      EXPECT_EQ(::install::remove_install_service(), 0);
      EXPECT_FALSE(std::filesystem::exists(unit));
      // GTEST_SKIP returns from the test, so the variable has to be cleared here as well as at the
      // end.
      unsetenv("XDG_CONFIG_HOME");
      GTEST_SKIP() << "systemd cannot run a user manager here: the failure values are checked";
    }
    EXPECT_EQ(::install::remove_install_service(), 1060);
    windows::os system;
    // The command sleeps for 30 seconds so that a live process is still there when the stop is
    // asked for.
    ASSERT_TRUE(system.create_service(::install::install_service_name, "installer", "/bin/sleep 30", nullptr, nullptr));
    ASSERT_TRUE(system.start_service(::install::install_service_name));
    EXPECT_EQ(::install::stop_install_service(), 0);
    EXPECT_EQ(::install::remove_install_service(), 0);
    EXPECT_FALSE(std::filesystem::exists(unit));
  }
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
