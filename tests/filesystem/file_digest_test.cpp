// Digests and HMAC of blocks, against published vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "filesystem/file_digest.h"

namespace {

// Two lower-case digits a byte, the form in which the expected codes are written. The loop
// variable is unsigned because a signed char of 0xaa would be widened to a negative int and print
// as ffffffaa.
std::string lower_hex(const std::string& bytes) {
  std::string out;
  // Two digits and the closing zero that snprintf writes.
  char two[3];
  for (const unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Gives count bytes that rise by one: from 1 and count 25 make 0x01 to 0x19.
std::string key_bytes(int from, int count) {
  std::string key;
  for (int i = 0; i < count; ++i) key += static_cast<char>(from + i);
  return key;
}

TEST(file_digest, hmac_of_blocks_matches_the_published_vectors) {
  // Longer than the 64-byte block of SHA-256, so HMAC has to hash the key before it uses it.
  const std::string large_key(131, '\xaa');
  // The row at index 7, SHA256 with an empty key and empty data, is used again after the loop; a
  // row put in before it shifts that index.
  struct {
    const char* algorithm;
    std::string key;
    std::string data;
    const char* code;
  } cases[] = {
      // RFC 4231, test cases 1-4, 6 and 7 (HMAC-SHA-256).
      {"SHA256", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"SHA256", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"SHA256", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"SHA256", key_bytes(1, 25), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"SHA256", large_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"SHA256", large_key,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // RFC 2202, test case 2 (HMAC-SHA-1).
      {"SHA1", "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      // An empty key and empty data are a key and data like any other.
      {"SHA256", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {"SHA1", "", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_hex(file::hmac_of(c.algorithm, c.key.data(), c.key.size(), c.data.data(), c.data.size())), c.code)
        << c.algorithm << " " << c.data.substr(0, 20);
  }
  // The block of an empty buffer may have no address at all.
  EXPECT_EQ(lower_hex(file::hmac_of("SHA256", nullptr, 0, nullptr, 0)), cases[7].code);
  // An unknown algorithm and a null one both answer an empty string, which no real code can be.
  EXPECT_TRUE(file::hmac_of("NO-SUCH-DIGEST", "k", 1, "d", 1).empty());
  EXPECT_TRUE(file::hmac_of(nullptr, "k", 1, "d", 1).empty());
}

TEST(file_digest, digest_of_blocks_matches_the_published_vectors) {
  struct {
    const char* algorithm;
    const char* data;
    const char* digest;
  } cases[] = {
      {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const auto& c : cases) {
    // The length is taken up to the first zero byte, so a row can hold plain text but no data with
    // zeros in it.
    EXPECT_EQ(lower_hex(file::digest_of(c.algorithm, c.data, std::string(c.data).size())), c.digest) << c.algorithm;
  }
  // Empty means that there is no such algorithm. Empty data still has a digest, as the MD5 row
  // shows.
  EXPECT_TRUE(file::digest_of("NO-SUCH-DIGEST", "abc", 3).empty());
}

}  // namespace
