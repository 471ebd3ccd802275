// The preference file reader's fuzz corpus replayed: every input reads to the file's values or
// the defaults, in range, without a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "skiplets_test_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

class PreferenceCorpus : public skiplets_test::private_home {};

TEST_F(PreferenceCorpus, EveryInputReadsInRange) {
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PREFERENCE_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
        << entry.path();
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
