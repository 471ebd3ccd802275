// The piecewise MD5 against RFC 1321's vectors and md5sum, and the content types by extension.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "net/crypto/md5_context.h"
#include "net/mime_type.h"

namespace md5_mime_fixture {

// Checks MD5 digests of text, of single bytes fed to a context and of files, then the lookup of
// content types by extension. The text rows run through both the one-call function and the
// context, which must be finalized before its digest is read. The file tests compare with the
// md5sum program and expect an empty string when no digest can be made.
TEST(Md5, RfcVectorsAndPiecewiseFeedingGiveTheSameDigest) {
  struct row {
    const char* text;
    const char* hex;
  };
  const row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const row& r : rows) {
    EXPECT_STREQ(crypto::md5_hex_of_text(r.text).c_str(), r.hex) << r.text;
    // One byte at a time, across every block boundary.
    crypto::md5_context context;
    // The empty row never calls update, so finalize alone must give its digest. The 80-character
    // row fills one 64-byte block and starts another.
    for (const char* p = r.text; *p != 0; ++p) context.update(p, 1);
    context.finalize();
    char hex[33];
    // Each call writes two digits and a zero that the next call overwrites; the last zero lands in
    // hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", context.digest()[i]);
    EXPECT_STREQ(hex, r.hex) << r.text;
  }
}

TEST(Md5, FileDigestMatchesMd5sumAndAMissingFileGivesNothing) {
  char name[] = "/tmp/md5_test_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(name, std::ios::binary);
    // The values run through all 256 bytes, zeros and line ends included, and 300000 is no
    // multiple of 64, so the last block is partial.
    for (int i = 0; i < 300000; ++i) out << static_cast<char>(i * 7 + 3);
  }
  std::string expected;
  if (FILE* p = popen((std::string("md5sum ") + name).c_str(), "r")) {
    char line[128] = {};
    // md5sum starts its line with the 32 digits. If it prints nothing, expected stays empty and
    // the comparison below fails.
    if (fgets(line, sizeof line, p) != nullptr) expected.assign(line, 32);
    pclose(p);
  }
  EXPECT_EQ(crypto::md5_hex_of_file(name).c_str(), expected);
  std::remove(name);
  EXPECT_TRUE(crypto::md5_hex_of_file(name).is_empty());
}

TEST(Md5, AFileThatFailsToReadGivesNoDigest) {
  // Both open, and the first read fails (EISDIR, EIO): the digest of nothing would pass for theirs.
  for (const char* unreadable : {"/tmp", "/proc/self/mem"}) {
    EXPECT_TRUE(crypto::md5_hex_of_file(unreadable).is_empty()) << unreadable;
  }
}

TEST(MimeTypes, ExactExtensionsOnly) {
  struct row {
    const char* extension;
    const char* type;
  };
  const row rows[] = {
      {"mp3", "audio/mpeg"},        {"MP3", ""},          {"ttf", "font/ttf"},
      {"otf", "application/x-font-opentype"},             {"iso", "application/octetstream"},
      {"tar.gz", ""},               {"", ""},             {"htm", "text/html"},
      {"html", "text/html"},        {"jpeg", ""},         {"rdf", "application/rdf+xml"},
      {"js", "text/javascript"},    {"j", ""},
  };
  // Case counts ("MP3" finds nothing), "tar.gz" is not cut down to its last part, and the prefix
  // "j" does not find "js".
  for (const row& r : rows) EXPECT_STREQ(mime_type_by_extension(r.extension).c_str(), r.type) << r.extension;
}

}  // namespace md5_mime_fixture
