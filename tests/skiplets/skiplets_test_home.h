// A private home folder for one test: HOME points at a fresh folder (XDG_CONFIG_HOME unset), so
// the preference file the code under test reads and writes is the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "skiplets/preference_settings.h"

namespace skiplets_test {

class private_home : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/skiplets-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
    ::setenv("HOME", old_home_.c_str(), 1);
  }

  const std::string& home() const { return home_; }
  std::string preference_file() const { return home_ + "/.config/zelq/system/config/skiplet/preference.json"; }
  void write_preferences(const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(preference_file()).parent_path());
    std::ofstream(preference_file(), std::ios::binary | std::ios::trunc) << text;
  }
  std::string read_preferences() const {
    std::ifstream in(preference_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Back to the defaults in memory (for an application the tests of this program share).
  static void reset_to_defaults(preference_settings& store) {
    const string defaults = preference_settings::resource_text(default_preferences_resource_id);
    preference_settings::read_settings(store.settings, defaults.c_str(), defaults.get_length());
  }

 private:
  std::string home_;
  std::string old_home_;
};

}  // namespace skiplets_test
