// The linked resource table: lookup by type, id and language, the user-interface language from
// the environment, string-table entries, and errors for what is not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "object_model/resource_text.h"
#include "platform/resources/resources.h"

namespace {

// Binary mode keeps the bytes as stored, which the byte-for-byte comparisons need. A path that
// cannot be opened gives an empty string, not an error.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Passes no language, so the variant found depends on the environment at the time of the call. A
// failed lookup returns a marker text, which shows up in the comparison instead of passing for an
// empty resource.
std::string resource_bytes(LPCSTR type, unsigned id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return "<missing>";
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  // The explicit length matters: the data may hold zero bytes, where building from the pointer
  // alone would stop.
  return std::string(data, SizeofResource(nullptr, found));
}

// Sets the three language variables for one test and puts them back afterwards.
class language_scope {
 public:
  // A null argument removes the variable, while "" sets it to an empty value; the language test
  // relies on the difference.
  language_scope(const char* lc_all, const char* lc_messages, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(names_[i]);
      // Copied at once, because the pointer from getenv may stop being valid when the variable is
      // changed below.
      saved_[i] = old != nullptr ? std::string(old) : std::string();
      had_[i] = old != nullptr;
    }
    set(0, lc_all);
    set(1, lc_messages);
    set(2, lang);
  }
  // Runs also when an ASSERT leaves the test early, so a changed language does not reach later
  // tests in the same process.
  ~language_scope() {
    for (int i = 0; i < 3; ++i) set(i, had_[i] ? saved_[i].c_str() : nullptr);
  }

 private:
  void set(int i, const char* value) {
    if (value == nullptr) {
      ::unsetenv(names_[i]);
    } else {
      ::setenv(names_[i], value, 1);
    }
  }
  // The order must match the indexes passed to set() in the constructor.
  const char* names_[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved_[3];
  // Tells a variable that was unset from one that was empty, since saved_ is empty in both cases.
  bool had_[3] = {};
};

TEST(Resources, ArchiveIsTheBuildsZipByteForByte) {
  const std::string archive = resource_bytes("ZIP", 121);
  EXPECT_EQ(archive, file_bytes(SKIPLETS_ARCHIVE_PATH));
  // Zip files start with these two letters. This also rules out a pass where both sides above are
  // empty.
  EXPECT_EQ(archive.substr(0, 2), "PK");
  // Types and names compare without regard to case, and "#N" names the number N.
  EXPECT_EQ(FindResourceA(nullptr, "#121", "zip"), FindResourceA(nullptr, MAKEINTRESOURCEA(121), "ZIP"));
  // The wide lookup through the program's own module handle must give the same handle as the
  // narrow one with a null module.
  EXPECT_EQ(FindResourceW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(121), u"Zip"),
            FindResourceA(nullptr, MAKEINTRESOURCEA(121), "ZIP"));
}

TEST(Resources, LanguageFollowsTheEnvironmentInItsOrder) {
  struct row {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    LANGID expected;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG. An empty value counts as unset, so the
  // fourth row takes Japanese (17) from LC_MESSAGES. The first variable with a value decides
  // alone: "de_DE" gives 1033 although LANG asks for Japanese.
  const row rows[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", 17},  {nullptr, nullptr, "en_GB.UTF-8", 1033},
      {"C", nullptr, "ja_JP.UTF-8", 1033},    {"", "ja_JP.UTF-8", "en_US.UTF-8", 17},
      {nullptr, nullptr, nullptr, 1033},      {"ja", nullptr, nullptr, 17},
      {nullptr, "de_DE.UTF-8", "ja_JP", 1033},
  };
  for (const row& r : rows) {
    // Lives for one round of the loop, so each row starts from the original environment.
    language_scope scope(r.lc_all, r.lc_messages, r.lang);
    EXPECT_EQ(GetUserDefaultUILanguage(), r.expected)
        << (r.lc_all ? r.lc_all : "-") << " " << (r.lc_messages ? r.lc_messages : "-") << " "
        << (r.lang ? r.lang : "-");
  }
}

TEST(Resources, JsonVariantsFollowTheLanguageAndFallBackToEnglish) {
  const std::string assets = ASSETS_DIR;
  {
    language_scope scope(nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_EQ(resource_bytes("JSON", 123), file_bytes(assets + "/json/123_catalogue_17.json"));
    EXPECT_EQ(resource_bytes("JSON", 125), file_bytes(assets + "/json/125_songs_17.json"));
    // The defaults have one variant for every language.
    EXPECT_EQ(resource_bytes("JSON", 124), file_bytes(assets + "/json/124_defaults_1033.json"));
  }
  {
    language_scope scope(nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(resource_bytes("JSON", 123), file_bytes(assets + "/json/123_catalogue_1033.json"));
    EXPECT_EQ(resource_bytes("JSON", 125), file_bytes(assets + "/json/125_songs_1033.json"));
  }
  // A text resource reads as a C string too: a zero follows its bytes.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(124), "JSON");
  ASSERT_NE(found, nullptr);
  const auto* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  // Equal lengths prove two things: a zero comes right after the last byte, and none lies inside
  // the text.
  EXPECT_EQ(std::strlen(text), SizeofResource(nullptr, found));
}

TEST(Resources, ExactLanguageLookup) {
  // The Ex form takes the type before the name, the reverse of FindResourceA.
  EXPECT_NE(FindResourceExA(nullptr, "JSON", MAKEINTRESOURCEA(123), 17), nullptr);
  EXPECT_NE(FindResourceExA(nullptr, RT_DIALOG, MAKEINTRESOURCEA(126), 1033), nullptr);
  SetLastError(0);
  // Resource 124 exists in 1033, but an explicit language gets no fallback. The error names the
  // language, not the id, as what is missing.
  EXPECT_EQ(FindResourceExA(nullptr, "JSON", MAKEINTRESOURCEA(124), 17), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST(Resources, MissingResourcesSayWhatIsMissing) {
  struct row {
    LPCSTR type;
    unsigned id;
    DWORD error;
  };
  // The type is judged before the id: 121 exists under "ZIP", yet asking for it as "PNG" reports
  // the type.
  const row rows[] = {{"PNG", 121, ERROR_RESOURCE_TYPE_NOT_FOUND}, {"JSON", 122, ERROR_RESOURCE_NAME_NOT_FOUND},
                      {RT_DIALOG, 2005, ERROR_RESOURCE_NAME_NOT_FOUND}};
  for (const row& r : rows) {
    // Cleared first so that a code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(r.id), r.type), nullptr) << r.id;
    EXPECT_EQ(GetLastError(), r.error) << r.id;
  }
  SetLastError(0);
  // A module handle that is not the program's own fails even for a type and id that exist.
  EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEA(121), "ZIP"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

TEST(Resources, DescriptionStringInBothLanguages) {
  char16_t buffer[64];
  {
    language_scope scope(nullptr, nullptr, "en_US.UTF-8");
    // The result counts characters without the terminating zero.
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 64), 21);
    EXPECT_EQ(std::u16string(buffer), u"Skiplets Screen Saver");
    char narrow[8];
    // A short buffer is filled and terminated.
    EXPECT_EQ(LoadStringA(nullptr, 1, narrow, 8), 7);
    EXPECT_STREQ(narrow, "Skiplet");
  }
  {
    language_scope scope(nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 64), 15);
    EXPECT_EQ(std::u16string(buffer), u"スキプレッツスクリーンセーバー");
    // Size 0: a pointer to the read-only text and its length.
    const char16_t* text = nullptr;
    // With size 0 the buffer argument is really the address of a pointer, hence the cast. The text
    // is then read by its returned length, without relying on a terminator.
    EXPECT_EQ(LoadStringW(nullptr, 1, reinterpret_cast<LPWSTR>(&text), 0), 15);
    EXPECT_EQ(std::u16string(text, 15), u"スキプレッツスクリーンセーバー");
    // LoadStringA never cuts a UTF-8 character in half: 4 bytes hold one 3-byte character.
    char narrow[5];
    // One of the 5 bytes goes to the terminator. A second character would need 6 bytes of text, so
    // the result is 3, counted in bytes.
    EXPECT_EQ(LoadStringA(nullptr, 1, narrow, 5), 3);
    EXPECT_STREQ(narrow, "ス");
  }
  // Filled beforehand so the check below proves that a missing string still writes a terminator.
  buffer[0] = u'x';
  EXPECT_EQ(LoadStringW(nullptr, 2, buffer, 64), 0);
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace

// The framework's text form of a resource keeps every byte: the archive holds zero bytes.
TEST(Resources, ReadAsStringKeepsEveryByte) {
  language_scope scope(nullptr, nullptr, "en_US.UTF-8");
  const std::string archive = resource_bytes("ZIP", 121);
  // Without a zero byte in the archive, the comparison below could not show that zeros survive.
  ASSERT_NE(archive.find('\0'), std::string::npos);
  const string text = read_resource_as_string(121, "ZIP");
  EXPECT_EQ(std::string(text.c_str(), static_cast<std::size_t>(text.get_length())), archive);
  EXPECT_EQ(std::string(read_resource_as_string(123, "json").c_str()), resource_bytes("JSON", 123));
  // An id that is not there gives an empty string, so callers cannot tell it from an empty
  // resource by the text alone.
  EXPECT_TRUE(read_resource_as_string(65000, "JSON").is_empty());
}
