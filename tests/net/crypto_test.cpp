// The crypto service's enciphered files and the per-installation key file, in a configuration
// folder the test makes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "os/windows/crypto.h"
#include "values/var.h"

namespace crypto_fixture {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CryptoFiles : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/crypto_test_XXXXXX";
    dir = mkdtemp(folder);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  std::string dir;
};

TEST_F(CryptoFiles, TextsComeBackOnlyWithTheSameSaltAndUntouchedBytes) {
  windows::crypto service(nullptr);
  const std::string target = dir + "/secret.bin";
  const string plain = "user=alice\npassword=p\xc3\xa4ss";
  ASSERT_TRUE(service.file_set(var(target.c_str()), plain, "salt-1", nullptr));
  const std::string stored = slurp(target);
  EXPECT_EQ(stored.find("alice"), std::string::npos);
  EXPECT_EQ(stored.size(), 1 + 12 + static_cast<std::size_t>(plain.get_length()) + 16);
  EXPECT_EQ(stored[0], '\x01');

  string text = "untouched";
  ASSERT_TRUE(service.file_get(var(target.c_str()), text, "salt-1", nullptr));
  EXPECT_STREQ(text.c_str(), plain.c_str());

  // Enciphering twice gives two different files (a fresh nonce each time).
  ASSERT_TRUE(service.file_set(var(target.c_str()), plain, "salt-1", nullptr));
  EXPECT_NE(slurp(target), stored);

  text = "untouched";
  EXPECT_FALSE(service.file_get(var(target.c_str()), text, "salt-2", nullptr));
  EXPECT_STREQ(text.c_str(), "untouched");
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{20}, stored.size() - 1}) {
    std::string bad = slurp(target);
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    const std::string tampered = dir + "/tampered.bin";
    std::ofstream(tampered, std::ios::binary) << bad;
    EXPECT_FALSE(service.file_get(var(tampered.c_str()), text, "salt-1", nullptr)) << at;
    EXPECT_STREQ(text.c_str(), "untouched");
  }
  const std::string missing = dir + "/missing.bin";
  EXPECT_FALSE(service.file_get(var(missing.c_str()), text, "salt-1", nullptr));
  std::ofstream(dir + "/short.bin") << "\x01short";
  EXPECT_FALSE(service.file_get(var((dir + "/short.bin").c_str()), text, "salt-1", nullptr));
}

TEST_F(CryptoFiles, TheKeyFileIsMadeOnceInAPrivateFolderAndReplacedWhenItHoldsNoKey) {
  windows::crypto service(nullptr);
  const string key = service.get_key();
  ASSERT_EQ(key.get_length(), 256);
  for (const char* c = key.c_str(); *c != 0; ++c) EXPECT_TRUE(isalnum(static_cast<unsigned char>(*c)));
  const std::string path = service.key_file_path().c_str();
  EXPECT_EQ(path, dir + "/.zelq/databin.bin");
  EXPECT_EQ(slurp(path), key.c_str());
  struct stat st {};
  ASSERT_EQ(stat((dir + "/.zelq").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_STREQ(windows::crypto(nullptr).get_key().c_str(), key.c_str());

  std::ofstream(path) << "not a key";
  const string fresh = service.get_key();
  EXPECT_EQ(fresh.get_length(), 256);
  EXPECT_STRNE(fresh.c_str(), key.c_str());
}

}  // namespace crypto_fixture
