// The crypto service's enciphered files and the per-installation key file, in a configuration
// folder the test makes.
#include <gtest/gtest.h>

#include "object_model/memory/memory.h"
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "net/crypto/rsa.h"
#include "os/windows/crypto.h"
#include "text/unicode/base64.h"
#include "values/var.h"

namespace crypto_fixture {

// Checks the crypto services against their own output and against other implementations, the
// openssl command line and Python's cryptography package. Tests on the CryptoFiles fixture work in
// a fresh folder that XDG_CONFIG_HOME points to, so key files are made there and not in the user's
// own configuration. Data passes between the two sides through files and hexadecimal text: slurp
// returns a file's raw bytes, or an empty text when it cannot be opened, and other helpers convert
// or run a digest command. Where a tool is not installed the comparisons fail; they are not
// skipped.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SetUp runs before each test body, so a service made in the body already finds the test's own
// configuration folder. dir has no slash at its end; the tests add one with each file name.
class CryptoFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
    // pointer to a literal.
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
  // One version byte, a 12-byte nonce, cipher text exactly as long as the plain text, and a
  // 16-byte tag.
  EXPECT_EQ(stored.size(), 1 + 12 + static_cast<std::size_t>(plain.get_length()) + 16);
  EXPECT_EQ(stored[0], '\x01');

  string text = "untouched";
  ASSERT_TRUE(service.file_get(var(target.c_str()), text, "salt-1", nullptr));
  EXPECT_STREQ(text.c_str(), plain.c_str());

  // Enciphering twice gives two different files (a fresh nonce each time).
  ASSERT_TRUE(service.file_set(var(target.c_str()), plain, "salt-1", nullptr));
  EXPECT_NE(slurp(target), stored);

  // file_get must leave the caller's text alone when it fails; the decrypt forms empty their
  // output instead.
  text = "untouched";
  EXPECT_FALSE(service.file_get(var(target.c_str()), text, "salt-2", nullptr));
  EXPECT_STREQ(text.c_str(), "untouched");
  // One position in each part of the file: 0 is the version byte, 5 lies in the nonce at bytes 1
  // to 12, 20 in the cipher text that starts at byte 13, and the last byte belongs to the tag.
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
  // Begins with the right version byte, so its length is what rules it out: 6 bytes, where even an
  // empty text takes 1 + 12 + 16 = 29.
  std::ofstream(dir + "/short.bin") << "\x01short";
  EXPECT_FALSE(service.file_get(var((dir + "/short.bin").c_str()), text, "salt-1", nullptr));
}

TEST_F(CryptoFiles, TheKeyFileIsMadeOnceInAPrivateFolderAndReplacedWhenItHoldsNoKey) {
  windows::crypto service(nullptr);
  const string key = service.get_key();
  ASSERT_EQ(key.get_length(), 256);
  // isalnum is defined only for unsigned char values and EOF, hence the cast.
  for (const char* c = key.c_str(); *c != 0; ++c) EXPECT_TRUE(isalnum(static_cast<unsigned char>(*c)));
  const std::string path = service.key_file_path().c_str();
  EXPECT_EQ(path, dir + "/.zelq/databin.bin");
  EXPECT_EQ(slurp(path), key.c_str());
  // The struct keyword is needed because a function of the same name hides the type.
  struct stat st {};
  ASSERT_EQ(stat((dir + "/.zelq").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second service object gives the same key, so it was read from the file and not made anew.
  EXPECT_STREQ(windows::crypto(nullptr).get_key().c_str(), key.c_str());

  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same service object has already handed out a key, so the different one it returns below
  // shows that it looks at the file again.
  std::ofstream(path) << "not a key";
  // A folder that was already there keeps its mode; the key file stays the owner's alone.
  ASSERT_EQ(chmod((dir + "/.zelq").c_str(), 0755), 0);
  // With the umask cleared, no mode bits are removed from a newly made file, so the 0600 below has
  // to come from the service. The mask belongs to the whole process and is put back right after
  // the call.
  const mode_t old_mask = umask(0);
  const string fresh = service.get_key();
  umask(old_mask);
  EXPECT_EQ(fresh.get_length(), 256);
  EXPECT_STRNE(fresh.c_str(), key.c_str());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the key file is readable by others";
}

}  // namespace crypto_fixture

namespace crypto_fixture {

// Runs openssl dgst over the input and returns the digest as upper-case hexadecimal, the form the
// service uses. The input goes through a temporary file because a command-line argument could not
// hold NUL bytes. args is pasted into a shell command, so a key with a space needs its own quotes.
// When the file or the command fails the result is empty, and a comparison with a real digest
// fails.
std::string openssl_hex(const std::string& args, const std::string& input) {
  char name[] = "/tmp/crypto_input_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  (void)!write(fd, input.data(), input.size());
  close(fd);
  std::string out;
  if (FILE* p = popen(("openssl dgst " + args + " -r " + name + " 2>/dev/null").c_str(), "r")) {
    char line[512] = {};
    if (fgets(line, sizeof line, p) != nullptr) out = line;
    pclose(p);
  }
  std::remove(name);
  // With -r the digest comes first and a space follows it. If nothing was printed, find gives npos
  // and the text stays empty.
  out = out.substr(0, out.find(' '));
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(CryptoDigests, MatchTheOpensslCommandLine) {
  windows::crypto service(nullptr);
  // An empty text, one shorter than a block, and one that runs over many of the 64-byte blocks
  // these digests work on.
  for (const std::string& text : {std::string(""), std::string("abc"), std::string(1000, 'z')}) {
    EXPECT_STREQ(service.md5_hex(text.c_str()).c_str(), openssl_hex("-md5", text).c_str());
    EXPECT_STREQ(service.sha1_hex(text.c_str()).c_str(), openssl_hex("-sha1", text).c_str());
    // Whirlpool is in openssl's legacy provider, and naming a provider stops the default one from
    // being loaded by itself, so both are named.
    EXPECT_STREQ(service.whirlpool_hex(text.c_str()).c_str(),
                 openssl_hex("-provider legacy -provider default -whirlpool", text).c_str());
    unsigned char code[20];
    ASSERT_TRUE(service.hmac(code, text.c_str(), "the key"));
    char hex[41];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[40], which is why the array has 41 characters.
    for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02X", code[i]);
    EXPECT_EQ(hex, openssl_hex("-sha1 -hmac 'the key'", text));
  }
  EXPECT_EQ(service.whirlpool_hex("abc").get_length(), 128);

  // The free HMAC forms: a text key, and the MD5 of three joined texts as the key (cut at 1,023
  // characters), checked with openssl's hex-key HMAC.
  auto hex_code = [](const unsigned char (&code)[20]) {
    char hex[41];
    for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02X", code[i]);
    return std::string(hex);
  };
  unsigned char code[20];
  ASSERT_TRUE(crypto::hmac_sha1_text_key(code, "data", 4, "the key"));
  EXPECT_EQ(hex_code(code), openssl_hex("-sha1 -hmac 'the key'", "data"));
  const std::string long_text(1100, 'c');
  for (const std::string& third : {std::string("c"), long_text}) {
    ASSERT_TRUE(crypto::hmac_sha1_digest_key(code, "data", 4, "a", "b", third.c_str()));
    // "a:b:" takes 4 of the 1023 characters, so 1019 of the 1100 in the long text still count. The
    // short case gives "a:b:c" and is not cut.
    const std::string joined = ("a:b:" + third).substr(0, 1023);
    // The HMAC key is the 16 raw bytes of the digest. It goes to openssl as a hex key, since its
    // 32 digits taken as text would be another key.
    const std::string key_hex = openssl_hex("-md5", joined);
    EXPECT_EQ(hex_code(code), openssl_hex("-sha1 -mac HMAC -macopt hexkey:" + key_hex, "data")) << third.size();
  }
}

TEST(CryptoDigests, BlockFormsGiveTheRawBytesOfTheSameDigestsAndHmac) {
  windows::crypto service(nullptr);
  // The length is given because the literal alone would end at its NUL, after 5 of the 16 bytes.
  const std::string text("bytes\0with a NUL", 16);
  const ::memory in(text.data(), static_cast<uint32>(text.size()));
  auto hex_of = [](const ::memory& m) {
    std::string hex;
    char two[3];
    for (uint32 i = 0; i < m.get_size(); ++i) {
      std::snprintf(two, sizeof two, "%02X", m.get_data()[i]);
      hex += two;
    }
    return hex;
  };
  ::memory digest;
  service.md5(digest, in);
  EXPECT_EQ(digest.get_size(), 16u);
  EXPECT_EQ(hex_of(digest), openssl_hex("-md5", text));
  EXPECT_STREQ(service.md5_hex(in).c_str(), hex_of(digest).c_str());
  // digest still holds the 16 bytes of the MD5, so each call has to replace both the size and the
  // contents of its output block.
  service.sha1(digest, in);
  EXPECT_EQ(hex_of(digest), openssl_hex("-sha1", text));
  EXPECT_STREQ(service.sha1_hex(in).c_str(), hex_of(digest).c_str());
  service.whirlpool(digest, in);
  EXPECT_EQ(digest.get_size(), 64u);
  EXPECT_EQ(hex_of(digest), openssl_hex("-provider legacy -provider default -whirlpool", text));
  EXPECT_STREQ(service.whirlpool_hex(in).c_str(), hex_of(digest).c_str());
  unsigned char code[20];
  const ::memory key("the key", 7);
  ASSERT_TRUE(service.hmac(code, in, key));
  ::memory code_block(code, 20);
  EXPECT_EQ(hex_of(code_block), openssl_hex("-sha1 -hmac 'the key'", text));
}

TEST_F(CryptoFiles, BlockAndStoredKeyFormsRoundTripAndRefuseAnotherKeyOrSalt) {
  windows::crypto service(nullptr);
  const std::string plain_bytes("block\0bytes", 11);
  const ::memory plain(plain_bytes.data(), static_cast<uint32>(plain_bytes.size()));
  const ::memory key("key one", 7), other("key two", 7);
  ::memory sealed, opened;
  ASSERT_TRUE(service.encrypt(sealed, plain, key));
  EXPECT_EQ(sealed.get_size(), 1u + 12u + plain.get_size() + 16u);
  ASSERT_TRUE(service.decrypt(opened, sealed, key));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.get_data()), opened.get_size()), plain_bytes);
  // opened holds the plain bytes from the call before; a refused block must not leave them there.
  EXPECT_FALSE(service.decrypt(opened, sealed, other));
  EXPECT_EQ(opened.get_size(), 0u);

  // Under the installation key and a salt: what one salt sealed no other salt opens.
  ASSERT_TRUE(service.encrypt(sealed, string("stored text"), "salt-a"));
  string text;
  ASSERT_TRUE(service.decrypt(text, sealed, "salt-a"));
  EXPECT_STREQ(text.c_str(), "stored text");
  EXPECT_FALSE(service.decrypt(text, sealed, "salt-b"));
  EXPECT_TRUE(text.is_empty());
  ASSERT_TRUE(service.encrypt(sealed, plain, "salt-a"));
  ASSERT_TRUE(service.decrypt(opened, sealed, "salt-a"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.get_data()), opened.get_size()), plain_bytes);
  // The stored text form and the file form read each other's bytes: one cipher, one key.
  const std::string target = dir + "/stored.bin";
  ASSERT_TRUE(service.file_set(var(target.c_str()), "through the file", "salt-a", nullptr));
  const std::string stored = slurp(target);
  // Hands the whole file to decrypt as a block, which works because file_set adds nothing around
  // the sealed bytes.
  ASSERT_TRUE(service.decrypt(text, ::memory(stored.data(), static_cast<uint32>(stored.size())), "salt-a"));
  EXPECT_STREQ(text.c_str(), "through the file");
}

TEST_F(CryptoFiles, TheServiceAFirstLayerSystemMakesHasItsRandomSourceAndItsOwnKeyFile) {
  ::crypto::crypto bare(nullptr);
  ::memory bytes;
  // Without a size given, random_bytes makes 16 bytes and returns their number.
  EXPECT_EQ(bare.random_bytes(bytes), 16);
  EXPECT_EQ(bytes.get_size(), 16u);
  EXPECT_EQ(str::base64().decode(bare.random_text().c_str()).get_length(), 16);
  EXPECT_EQ(bare.new_salt().get_length(), 960);
  // 1088 is the 960 characters of the salt followed by 128 of the hash itself.
  EXPECT_EQ(bare.password_hash("Secret1").get_length(), 1088);
  ::memory sealed;
  ASSERT_TRUE(bare.encrypt(sealed, string("x"), "salt-a"));
  // This class keeps its key under "user" in the configuration folder, the Windows class under
  // ".zelq", so neither reads the other's file.
  EXPECT_EQ(std::string(bare.key_file_path().c_str()), dir + "/user/databin.bin");
  EXPECT_EQ(slurp(dir + "/user/databin.bin"), bare.get_key().c_str());
  // The Windows class keeps its key elsewhere: what one sealed the other does not open.
  string text;
  // Block and salt are the same in both calls below, so only the key can make the first one fail.
  EXPECT_FALSE(windows::crypto(nullptr).decrypt(text, sealed, "salt-a"));
  EXPECT_TRUE(bare.decrypt(text, sealed, "salt-a"));
  EXPECT_STREQ(text.c_str(), "x");
}

TEST(CryptoPasswords, HashesVerifyOnlyTheirPasswordAndStrengthNeedsThreeKinds) {
  windows::crypto service(nullptr);
  const string salt = service.new_salt();
  ASSERT_EQ(salt.get_length(), 960);
  EXPECT_STRNE(salt.c_str(), service.new_salt().c_str());
  // The last argument is the round to start from, while that of password_hash_rounds is the number
  // of rounds to run. Starting at 0 and running 960 are therefore the same hash.
  const string hash = service.password_hash(salt, "Secret1", 0);
  ASSERT_EQ(hash.get_length(), 1088);
  // The salt stands in front of the hash, which lets password_verify work from the password and
  // the stored text alone.
  EXPECT_EQ(std::string(hash.c_str()).substr(0, 960), salt.c_str());
  EXPECT_TRUE(service.password_verify("Secret1", hash));
  EXPECT_FALSE(service.password_verify("Secret2", hash));
  // A hash with its last character cut off is refused; the part that is left does not count as a
  // match.
  EXPECT_FALSE(service.password_verify("Secret1", std::string(hash.c_str()).substr(0, 1087).c_str()));
  EXPECT_FALSE(service.password_verify("Secret1", "short"));
  struct row {
    const char* password;
    bool strong;
  };
  // Rounds counted from 0: all 960 are the full hash; none at all still runs one.
  EXPECT_STREQ(service.password_hash_rounds(salt, "Secret1", 960).c_str(), hash.c_str());
  const string one = service.password_hash_rounds(salt, "Secret1", 1);
  EXPECT_EQ(one.get_length(), 1088);
  EXPECT_STREQ(service.password_hash_rounds(salt, "Secret1", 0).c_str(), one.c_str());
  EXPECT_STRNE(one.c_str(), hash.c_str());
  // Rounds are counted from 0, so 959 is the last one, and a start beyond it gives the same hash
  // as starting there.
  EXPECT_STREQ(service.password_hash(salt, "Secret1", 5000).c_str(), service.password_hash(salt, "Secret1", 959).c_str());
  // A hash of a later first round verifies with that round only.
  const string from_five = service.password_hash("Secret1", 5);
  ASSERT_EQ(from_five.get_length(), 1088);
  EXPECT_TRUE(service.password_verify("Secret1", from_five, 5));
  EXPECT_FALSE(service.password_verify("Secret1", from_five));
  EXPECT_FALSE(service.password_verify("Secret1", hash, 5));
  EXPECT_FALSE(service.password_verify("Secret2", from_five, 5));
  // Letters and digits by their Unicode class, below U+10000 only (U+1D7CF is a digit beyond).
  const row rows[] = {{"aB3", false},
                      {"abcdef1", false},
                      {"ABCdef", false},
                      {"abC1ef", true},
                      {"xxxxxxxxA9b", true},
                      {"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc" "1", true},  // ÄÖÜäöü1
                      {"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc", false},
                      {"abc\xd9\xa1" "C", true},                                    // U+0661, an Arabic-Indic one
                      {"abcAB\xf0\x9d\x9f\x8f", false},                             // U+1D7CF
                      {"ab\xff\xfe" "C1", true}};                                   // bytes that are no UTF-8
  // A strong password has an upper-case letter, a lower-case letter and a digit, in any order.
  // "aB3" has all three and is still too short. Bytes that are no UTF-8 do not spoil a password
  // whose other characters are enough.
  for (const row& r : rows) EXPECT_EQ(windows::crypto::password_is_strong(r.password), r.strong) << r.password;
}

}  // namespace crypto_fixture

namespace crypto_fixture {

// Makes a certificate authority and a signer certificate issued by it, signs a text with them, and
// lets openssl verify the result against that authority. The second half repeats the signing with
// a damaged chain and looks for a left-over signature file.
TEST_F(CryptoFiles, PackageSignatureVerifiesWithOpensslSmimeAndABrokenChainWritesNothing) {
  const std::string d = dir, quiet = " >/dev/null 2>&1";
  // Returns the shell's status; 0 means that the command ran and succeeded, which is all the
  // checks here rely on.
  auto run = [](const std::string& c) { return std::system(c.c_str()); };
  ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
                "/ca.pem -days 2 -subj /CN=sign-ca" + quiet), 0);
  ASSERT_EQ(run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/signer.key -out " + d +
                "/signer.csr -subj /CN=signer" + quiet), 0);
  ASSERT_EQ(run("openssl x509 -req -in " + d + "/signer.csr -CA " + d + "/ca.pem -CAkey " + d +
                "/ca.key -CAcreateserial -days 2 -out " + d + "/signer.pem" + quiet), 0);
  // The text around the certificate shows that the chain reader skips what lies outside the BEGIN
  // and END lines.
  std::ofstream(d + "/chain.pem") << "intro text\n" << slurp(d + "/ca.pem") << "trailing\n";
  const std::string source = "Manifest-Version: 1.0\r\nName: a.txt\r\n\r\n";
  // Written in binary mode, and verified with -binary, so that the CR LF line ends reach openssl
  // as they were signed.
  std::ofstream(d + "/source.txt", std::ios::binary) << source;
  std::filesystem::create_directories(d + "/package");
  windows::crypto service(nullptr);
  // Only the package folder exists at this point; signing makes the META-INF folder inside it.
  ASSERT_TRUE(service.sign_package((d + "/package").c_str(), (d + "/signer.pem").c_str(), (d + "/signer.key").c_str(),
                                   (d + "/chain.pem").c_str(), source.c_str()));
  const std::string signature = d + "/package/META-INF/zigbert.rsa";
  // The signed bytes are given by -content and not taken from the signature file. "-purpose any"
  // lifts the check for an e-mail certificate, which the plain signer certificate is not made for.
  EXPECT_EQ(run("openssl smime -verify -binary -inform DER -in " + signature + " -content " + d +
                "/source.txt -CAfile " + d + "/ca.pem -purpose any -out /dev/null" + quiet), 0);
  // The signature covers the bytes as they stand.
  std::ofstream(d + "/other.txt", std::ios::binary) << source << "x";
  EXPECT_NE(run("openssl smime -verify -binary -inform DER -in " + signature + " -content " + d +
                "/other.txt -CAfile " + d + "/ca.pem -purpose any -out /dev/null" + quiet), 0);

  // The first certificate is valid and the second only has the right frame, so reading the chain
  // fails after it has begun well.
  std::ofstream(d + "/broken.pem") << slurp(d + "/ca.pem") << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  // A second folder, because the first one already holds a good signature that would hide whether
  // this call wrote one.
  std::filesystem::create_directories(d + "/package2");
  EXPECT_FALSE(service.sign_package((d + "/package2").c_str(), (d + "/signer.pem").c_str(), (d + "/signer.key").c_str(),
                                    (d + "/broken.pem").c_str(), source.c_str()));
  EXPECT_FALSE(std::filesystem::exists(d + "/package2/META-INF/zigbert.rsa"));
}

}  // namespace crypto_fixture

namespace crypto_fixture {

// Upper-case digits, to match the service's own hexadecimal texts. The loop variable is unsigned
// so that a byte such as 0xC3 prints as "C3"; a negative char would be widened and fill the buffer
// with "FF".
std::string hex_of(const std::string& bytes) {
  std::string out;
  char two[3];
  for (const unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

// Takes two digits for each byte and ignores an odd one at the end. Comparing i + 1 with the size
// also covers the empty text, where size() - 1 would wrap round. An empty result of a failed
// operation thus becomes an empty file, which openssl then rejects.
std::string bytes_of_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Each operation is run once with our side producing and once with openssl producing, both with
// PKCS#1 padding, so that an error made the same way in both of our directions would still show.
TEST_F(CryptoFiles, RsaOperationsInteroperateWithOpensslPkeyutl) {
  const std::string d = dir, quiet = " 2>/dev/null";
  auto run = [](const std::string& c) { return std::system(c.c_str()); };
  ASSERT_EQ(run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d + "/key.pem" + quiet), 0);
  ASSERT_EQ(run("openssl pkey -in " + d + "/key.pem -pubout -out " + d + "/pub.pem" + quiet), 0);
  crypto::rsa key(nullptr), pub(nullptr);
  ASSERT_TRUE(key.read_private_key((d + "/key.pem").c_str()));
  ASSERT_TRUE(pub.read_public_key((d + "/pub.pem").c_str()));
  EXPECT_STREQ(key.n.c_str(), pub.n.c_str());
  // 65537 in hexadecimal, with a leading zero to make whole bytes.
  EXPECT_STREQ(pub.e.c_str(), "010001");
  EXPECT_TRUE(pub.d.is_empty());
  const std::string message = "the four operations";
  const std::string hex = hex_of(message);

  // Ours enciphers with the modulus alone, openssl deciphers.
  windows::crypto service(nullptr);
  // With only the modulus given, the exponent has to be 65537; openssl can decipher the block
  // because this key has that same exponent.
  const std::string enciphered = service.rsa_public_encrypt_hex(hex.c_str(), key.n).c_str();
  // A 2048-bit modulus makes a block of 256 bytes, or 512 digits, however short the message is.
  ASSERT_EQ(enciphered.size(), 512u);
  std::ofstream(d + "/enc.bin", std::ios::binary) << bytes_of_hex(enciphered);
  ASSERT_EQ(run("openssl pkeyutl -decrypt -inkey " + d + "/key.pem -pkeyopt rsa_padding_mode:pkcs1 -in " + d +
                "/enc.bin -out " + d + "/dec.txt" + quiet), 0);
  EXPECT_EQ(slurp(d + "/dec.txt"), message);

  // openssl enciphers, ours deciphers.
  std::ofstream(d + "/plain.txt", std::ios::binary) << message;
  ASSERT_EQ(run("openssl pkeyutl -encrypt -pubin -inkey " + d + "/pub.pem -pkeyopt rsa_padding_mode:pkcs1 -in " + d +
                "/plain.txt -out " + d + "/enc2.bin" + quiet), 0);
  // The padding is gone from the result, so it equals the digits of the message and not a full
  // block.
  EXPECT_EQ(service.rsa_private_decrypt_hex(hex_of(slurp(d + "/enc2.bin")).c_str(), key).c_str(), hex);

  // Ours signs (private encrypt), openssl recovers; openssl signs, ours recovers.
  const std::string signed_hex = service.rsa_private_encrypt_hex(hex.c_str(), key).c_str();
  std::ofstream(d + "/sig.bin", std::ios::binary) << bytes_of_hex(signed_hex);
  ASSERT_EQ(run("openssl pkeyutl -verifyrecover -pubin -inkey " + d + "/pub.pem -pkeyopt rsa_padding_mode:pkcs1 -in " +
                d + "/sig.bin -out " + d + "/rec.txt" + quiet), 0);
  EXPECT_EQ(slurp(d + "/rec.txt"), message);
  ASSERT_EQ(run("openssl pkeyutl -sign -inkey " + d + "/key.pem -pkeyopt rsa_padding_mode:pkcs1 -in " + d +
                "/plain.txt -out " + d + "/sig2.bin" + quiet), 0);
  EXPECT_EQ(service.rsa_public_decrypt_hex(hex_of(slurp(d + "/sig2.bin")).c_str(), pub).c_str(), hex);
  // The modulus alone recovers it too; it cannot run the private operation.
  EXPECT_EQ(service.rsa_public_decrypt_hex(hex_of(slurp(d + "/sig2.bin")).c_str(), key.n).c_str(), hex);
  EXPECT_TRUE(service.rsa_private_decrypt_hex(hex_of(slurp(d + "/enc2.bin")).c_str(), key.n).is_empty());

  // A tampered block and a key-less object give nothing.
  std::string bad = slurp(d + "/enc2.bin");
  bad[10] = static_cast<char>(bad[10] ^ 1);
  EXPECT_TRUE(service.rsa_private_decrypt_hex(hex_of(bad).c_str(), key).is_empty());
  crypto::rsa none(nullptr);
  // A file with only the public part is refused as a private key. The object then has no key, and
  // the private operation below returns an empty text.
  EXPECT_FALSE(none.read_private_key((d + "/pub.pem").c_str()));
  EXPECT_TRUE(service.rsa_private_encrypt_hex(hex.c_str(), none).is_empty());
  crypto::rsa fresh(nullptr);
  ASSERT_TRUE(fresh.generate());
  // 512 digits are 2048 bits, the size generate picks by itself.
  EXPECT_EQ(fresh.n.get_length(), 512);

  // The service's key forms and the text operations: our text signature recovers with openssl,
  // and openssl's signature of a text comes back as that text.
  const smart_pointer<crypto::rsa> loaded = service.read_rsa_private_key((d + "/key.pem").c_str());
  ASSERT_FALSE(loaded.is_null());
  // A null pointer reports the failure, both for a file that holds the wrong kind of key and for
  // one that does not exist.
  EXPECT_TRUE(service.read_rsa_private_key((d + "/pub.pem").c_str()).is_null());
  EXPECT_TRUE(service.read_rsa_public_key((d + "/missing.pem").c_str()).is_null());
  const smart_pointer<crypto::rsa> loaded_pub = service.read_rsa_public_key((d + "/pub.pem").c_str());
  ASSERT_FALSE(loaded_pub.is_null());
  std::ofstream(d + "/sig3.bin", std::ios::binary)
      << bytes_of_hex(service.rsa_private_encrypt_text(message.c_str(), *loaded).c_str());
  ASSERT_EQ(run("openssl pkeyutl -verifyrecover -pubin -inkey " + d + "/pub.pem -pkeyopt rsa_padding_mode:pkcs1 -in " +
                d + "/sig3.bin -out " + d + "/rec3.txt" + quiet), 0);
  EXPECT_EQ(slurp(d + "/rec3.txt"), message);
  EXPECT_STREQ(service.rsa_public_decrypt_text(hex_of(slurp(d + "/sig2.bin")).c_str(), *loaded_pub).c_str(),
               message.c_str());
  EXPECT_TRUE(service.rsa_public_decrypt_text("ABC", *loaded_pub).is_empty());  // half a byte
  const smart_pointer<crypto::rsa> made = service.generate_rsa_key();
  ASSERT_FALSE(made.is_null());
  for (const string* part : {&made->n, &made->e, &made->d, &made->p, &made->q, &made->dmp1, &made->dmq1, &made->iqmp}) {
    ASSERT_FALSE(part->is_empty());
    // Two digits for each byte, with a leading zero where needed, so the length is even and a
    // component can be handed back to the hexadecimal forms.
    EXPECT_EQ(part->get_length() % 2, 0);
    EXPECT_EQ(std::string(part->c_str()).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  EXPECT_STREQ(made->e.c_str(), "010001");

  // A key made of the eight components is that private key; a changed component makes none.
  crypto::rsa rebuilt(nullptr, made->n, made->e, made->d, made->p, made->q, made->dmp1, made->dmq1, made->iqmp);
  ASSERT_TRUE(rebuilt.has_key());
  // The constructor takes the components into the key but does not fill the text members, so
  // has_key is the question to ask, not whether n is empty.
  EXPECT_TRUE(rebuilt.n.is_empty());
  const string sealed = service.rsa_public_encrypt_hex(hex.c_str(), made->n);
  EXPECT_EQ(service.rsa_private_decrypt_hex(sealed, rebuilt).c_str(), hex);
  std::string other_d = made->d.c_str();
  // Puts another odd digit at the end: "1" becomes "3", and anything else becomes "1". The
  // exponent keeps its length and stays valid hexadecimal, so it is refused because it no longer
  // fits the other components.
  other_d.back() = other_d.back() == '1' ? '3' : '1';
  const string bad_d(other_d.c_str());
  EXPECT_FALSE(crypto::rsa(nullptr, made->n, made->e, bad_d, made->p, made->q, made->dmp1, made->dmq1, made->iqmp)
                   .has_key());
  EXPECT_FALSE(crypto::rsa(nullptr, made->n, made->e, "not hex", made->p, made->q, made->dmp1, made->dmq1, made->iqmp)
                   .has_key());
}

}  // namespace crypto_fixture

namespace crypto_fixture {

// Python's cryptography package reads our blocks and makes blocks we read: one version byte, the
// 12-byte nonce, the cipher text and the 16-byte tag, under SHA-256 of the key.
TEST(CryptoCipher, BlocksAgreeWithAnotherAesGcmImplementation) {
  windows::crypto service(nullptr);
  // The length 58 keeps the part behind the NUL, which the literal alone would lose.
  const std::string plain("a text\0with a NUL and more than one block of sixteen bytes", 58);
  std::string block;
  ASSERT_TRUE(service.encrypt(block, plain, "shared key"));
  char name[] = "/tmp/crypto_gcm_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  close(fd);
  // The script splits the block at bytes 1 and 13; AESGCM expects the tag at the end of the cipher
  // text, which is where our block has it, and None means no additional data. It then writes back
  // the reversed text under a nonce of 0 to 11, so the answer cannot be our own block read again.
  const std::string script =
      "import hashlib,sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "k=AESGCM(hashlib.sha256(b'shared key').digest())\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "assert b[0]==1\n"
      "p=k.decrypt(b[1:13],b[13:],None)\n"
      "n=bytes(range(12))\n"
      "open(sys.argv[1],'wb').write(bytes([1])+n+k.encrypt(n,p[::-1],None))\n";
  // The script stands in double quotes for the shell, so it may use single quotes but no double
  // quote, dollar sign, backquote or backslash.
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + name;
  ASSERT_EQ(std::system(command.c_str()), 0) << "python could not read our block";
  std::ifstream in(name, std::ios::binary);
  // The extra parentheses around the first argument keep the line from being read as a function
  // declaration.
  const std::string theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  std::string back;
  ASSERT_TRUE(service.decrypt(back, theirs, "shared key"));
  EXPECT_EQ(back, std::string(plain.rbegin(), plain.rend()));
}

TEST(CryptoCipher, BlocksRoundTripAndAnyChangeOrOtherKeyIsRefused) {
  windows::crypto service(nullptr);
  const std::string plain("bytes\0with\0nul", 14);
  std::string block, back;
  ASSERT_TRUE(service.encrypt(block, plain, "key block"));
  ASSERT_TRUE(service.decrypt(back, block, "key block"));
  EXPECT_EQ(back, plain);
  // The two keys differ in the case of one letter. back still holds the text from the call above
  // and must come out empty.
  EXPECT_FALSE(service.decrypt(back, block, "key blocK"));
  EXPECT_TRUE(back.empty());
  // Flips one bit in each of the 1 + 12 + 14 + 16 = 43 bytes in turn, so no part of the block can
  // change unnoticed.
  for (std::size_t at = 0; at < block.size(); ++at) {
    std::string bad = block;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_FALSE(service.decrypt(back, bad, "key block")) << at;
  }
  EXPECT_FALSE(service.decrypt(back, block.substr(0, block.size() - 1), "key block"));
  // The byte form accepts an empty text and seals it as version byte, nonce and tag. The base64
  // form below refuses one.
  ASSERT_TRUE(service.encrypt(block, "", "k"));
  EXPECT_TRUE(service.decrypt(back, block, "k"));
  EXPECT_TRUE(back.empty());
  // The text forms: base64 key and cipher text; the text ends at its first NUL.
  const string key = "a2V5IGJsb2Nr";  // "key block"
  string cipher, text = "kept?";
  ASSERT_TRUE(service.encrypt(cipher, "secret text", key));
  const string decoded = str::base64().decode(cipher.c_str());
  // 11 is the length of "secret text"; the base64 text wraps the same block layout as the other
  // forms.
  EXPECT_EQ(decoded.get_length(), 1 + 12 + 11 + 16);
  ASSERT_TRUE(service.decrypt(text, cipher, key));
  EXPECT_STREQ(text.c_str(), "secret text");
  EXPECT_FALSE(service.decrypt(text, cipher, "b3RoZXIga2V5"));
  EXPECT_TRUE(text.is_empty());
  struct row {
    const char* plain;
    const char* key;
  };
  // One row has no text to encipher, the other a key that cannot be decoded. Both must fail and
  // clear the output, which is why it is set to a marker before each call.
  for (const row& r : {row{"", "a2V5"}, row{"text", "not base64!"}}) {
    cipher = "kept?";
    EXPECT_FALSE(service.encrypt(cipher, r.plain, r.key)) << r.key;
    EXPECT_TRUE(cipher.is_empty());
  }
  EXPECT_FALSE(service.decrypt(text, "@@@@", key));
  std::string with_nul;
  // All 10 bytes are sealed here; the cut after "up to" happens when the text form of decrypt
  // hands them out.
  ASSERT_TRUE(service.encrypt(with_nul, std::string("up to\0here", 10), "key block"));
  ASSERT_TRUE(service.decrypt(text, str::base64().encode(with_nul.data(), with_nul.size()), key));
  EXPECT_STREQ(text.c_str(), "up to");
  const string r1 = service.random_text(), r2 = service.random_text();
  // 16 bytes are five groups of three and one byte left over; with padding that makes six groups
  // of four characters.
  EXPECT_EQ(r1.get_length(), 24);
  EXPECT_EQ(str::base64().decode(r1.c_str()).get_length(), 16);
  EXPECT_STRNE(r1.c_str(), r2.c_str());

  // Without random bytes there is no nonce: nothing is enciphered.
  struct no_random : ::crypto::crypto {
    // Replaces the source of random bytes with one that fails. The calls below must then report
    // failure or return an empty text and must not go on with bytes that were never filled.
    bool random_fill(void*, std::size_t) override { return false; }
  } failing;
  EXPECT_FALSE(failing.encrypt(block, plain, "k"));
  // block still held the sealed empty text from above, so being empty now shows that the failed
  // call cleared it.
  EXPECT_TRUE(block.empty());
  EXPECT_TRUE(failing.random_text().is_empty());
  EXPECT_TRUE(failing.new_salt().is_empty());
  EXPECT_TRUE(failing.password_hash("Secret1").is_empty());
}

}  // namespace crypto_fixture
