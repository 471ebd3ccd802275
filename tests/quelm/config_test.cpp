// An application's locale and schema texts and search lists, the version block of an executable,
// the error log with its editor, and the whole-text writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "multithreading/action_context.h"
#include "filesystem/path.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "quelm/file_version.h"
#include "text/locale_schema.h"
#include "values/var.h"

namespace {

// Prefers the id's own text and falls back to to_string() when there is none. The fallback's
// temporary string lives until the return value has been built, so the pointer into it is still
// valid when it is copied.
std::string text_of(const ::id& value) { return value.c_str() != nullptr ? value.c_str() : value.to_string().c_str(); }

std::vector<std::string> pairs_of(const str::international::locale_schema& context) {
  std::vector<std::string> out;
  for (int i = 0; i < context.get_count(); ++i) out.push_back(text_of(context.locale_at(i)) + "/" + text_of(context.schema_at(i)));
  return out;
}

// Counts the notifications and keeps the source of the latest one. Both handlers write
// last_source, so it has to be checked after each setter and before the next.
struct hearing_app : quelm::application {
  int locales = 0;
  int schemas = 0;
  int64 last_source = 0;
  void on_set_locale(const ::action::context& context) override {
    ++locales;
    last_source = context.get_source();
  }
  void on_set_schema(const ::action::context& context) override {
    ++schemas;
    last_source = context.get_source();
  }
};

TEST(QuelmLocale, SetLocaleTrimsAndTellsTheApplication) {
  hearing_app app;
  app.set_locale("  de \t", ::action::context(int64{7}));
  EXPECT_STREQ(app.get_locale().c_str(), "de");
  EXPECT_EQ(app.locales, 1);
  EXPECT_EQ(app.last_source, 7);
  app.set_schema("\ndark ");
  EXPECT_STREQ(app.get_schema().c_str(), "dark");
  EXPECT_EQ(app.schemas, 1);
  EXPECT_EQ(app.last_source, ::action::context::source_default);
}

TEST(QuelmLocale, LocaleSchemaPathsTakeTheCurrentTextsWhereNoneIsGiven) {
  quelm::application app;
  app.locale = "fr";
  app.schema = "light";
  EXPECT_STREQ(app.get_locale_schema_path().c_str(), "fr/light");
  EXPECT_STREQ(app.get_locale_schema_path("de").c_str(), "de/light");
  EXPECT_STREQ(app.get_locale_schema_path("").c_str(), "fr/light");
  EXPECT_STREQ(app.get_locale_schema_path("de", "dark").c_str(), "de/dark");
  EXPECT_STREQ(app.get_locale_schema_path("", "dark").c_str(), "fr/dark");
  // A null argument counts as not given, so each half falls back to the application's current text
  // by itself.
  EXPECT_STREQ(app.get_locale_schema_path(nullptr, nullptr).c_str(), "fr/light");
  EXPECT_EQ(app.get_locale_schema_path("http://matter.example/en", "dark").kind(), e_path_url);
}

TEST(QuelmLocale, TheGivenLocaleAndSchemaComeFirstThenTheCurrentLocaleTheStandardAndEnglish) {
  quelm::application app;
  app.locale = "fr";
  str::international::locale_schema context(&app);
  context.add_locale_variant(::id("jp"), ::id("old"));
  app.fill_locale_schema(context, "de", "dark");
  const std::vector<std::string> pairs = pairs_of(context);
  // Guards the iterator arithmetic on the next line. Only the first four pairs are fixed; more may
  // follow them, which is why the sizes are not compared for equality.
  ASSERT_GE(pairs.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(pairs.begin(), pairs.begin() + 4),
            (std::vector<std::string>{"de/dark", "fr/dark", "_std/dark", "en/dark"}));
  // The lists were made anew: nothing of the earlier pair is left.
  for (const std::string& pair : pairs) EXPECT_EQ(pair.find("jp"), std::string::npos) << pair;
  EXPECT_EQ(text_of(context.m_current_locale), "de");
  EXPECT_EQ(text_of(context.m_current_schema), "dark");
}

TEST(QuelmLocale, TheWholeListPairsEveryLocaleWithEverySchemaOfTheCommandLine) {
  quelm::application app;
  app.locale = "fr";
  app.schema = "dark";
  string_array<> locales;
  locales.add("de");
  locales.add("fr");
  app.command_line_properties()["locale"] = var(locales);
  app.command_line_properties()["schema"] = var(string("light"));
  str::international::locale_schema context(&app);
  app.fill_locale_schema(context);
  const std::vector<std::string> pairs = pairs_of(context);
  // The locale is the outer loop and the schema the inner one. The current texts lead, then come
  // those of the command line, where "fr" is not listed again because it is already first; the
  // single string "light" works just like an array. Four locales with two schemas make these eight
  // pairs.
  const std::vector<std::string> expected = {"fr/dark",   "fr/light", "de/dark", "de/light",
                                             "_std/dark", "_std/light", "en/dark", "en/light"};
  ASSERT_GE(pairs.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(pairs.begin(), pairs.begin() + static_cast<long>(expected.size())), expected);
}

// ---- version blocks ------------------------------------------------------------------------------

// Writes a version block record: length, value length, kind, key, value, children.
struct version_writer {
  // Appends the low byte first: 0x04b0 becomes the bytes B0 04.
  static void word(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  }
  static void pad(std::string& out) {
    while (out.size() % 4 != 0) out += '\0';
  }
  static std::string node(const std::u16string& key, const std::string& value, unsigned value_length, unsigned kind,
                          const std::vector<std::string>& children) {
    std::string body;
    for (char16_t c : key) word(body, c);
    word(body, 0);
    std::string out(6, '\0');
    out += body;
    pad(out);
    out += value;
    pad(out);
    for (const std::string& child : children) {
      out += child;
      pad(out);
    }
    // The length covers the header, the padding and the children. It has two bytes, so a record
    // must stay below 65536 bytes.
    out[0] = static_cast<char>(out.size() & 0xFF);
    out[1] = static_cast<char>(out.size() >> 8);
    out[2] = static_cast<char>(value_length & 0xFF);
    out[3] = static_cast<char>(value_length >> 8);
    out[4] = static_cast<char>(kind);
    return out;
  }
  static std::string text(const std::u16string& key, const std::u16string& value) {
    std::string bytes;
    for (char16_t c : value) word(bytes, c);
    word(bytes, 0);
    return node(key, bytes, static_cast<unsigned>(value.size() + 1), 1, {});
  }
  static std::string block(bool translation, const std::u16string& table) {
    std::string languages;
    // These two words name the string table to look in, written as hexadecimal digits one after
    // the other: 0409 and 04b0 make "040904b0".
    word(languages, 0x0409);
    word(languages, 0x04b0);
    std::vector<std::string> children = {
        node(u"StringFileInfo", "", 0, 1,
             {node(table, "", 0, 1, {text(u"CompanyName", u"zelq"), text(u"FileVersion", u"1.4.2.7")})})};
    if (translation) {
      children.push_back(node(u"VarFileInfo", "", 0, 1, {node(u"Translation", languages, 4, 0, {})}));
    }
    return node(u"VS_VERSION_INFO", std::string(52, '\0'), 52, 0, children);
  }
};

TEST(QuelmVersion, TheFileVersionOfTheFirstTranslation) {
  // The table name has an upper-case B here and must still be found.
  const std::string whole = version_writer::block(true, u"040904B0");
  EXPECT_STREQ(quelm::read_file_version(whole.data(), whole.size()).c_str(), "1.4.2.7");
  // Each block lacks one link of the lookup: the list of translations, a table named after the
  // listed translation, or the bytes that the outer length promises. The reader has to answer with
  // an empty text and stay within the size it is given.
  const struct {
    const char* what;
    std::string block;
  } empty[] = {
      {"no translation table", version_writer::block(false, u"040904b0")},
      {"no table for the translation", version_writer::block(true, u"04070000")},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"nothing", std::string()},
  };
  for (const auto& c : empty) EXPECT_STREQ(quelm::read_file_version(c.block.data(), c.block.size()).c_str(), "") << c.what;
  // This test program carries no version resource.
  quelm::application app;
  EXPECT_STREQ(app.get_file_version().c_str(), "");
}

// ---- the error log and the text writer -------------------------------------------------------

struct error_log_home : ::testing::Test {
  void SetUp() override {
    // The old value is copied before setenv runs, since that call may invalidate the pointer from
    // getenv. had keeps a variable that was unset apart from one that was set but empty, so that
    // TearDown can restore either state.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved = old != nullptr ? old : "";
    had = old != nullptr;
    root = std::filesystem::temp_directory_path() / ("quelm_error_log_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  void TearDown() override {
    if (had) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::filesystem::path root;
  std::string saved;
  bool had = false;
};

TEST_F(error_log_home, LinesAreAppendedWithTheirTimeToTheModulesErrorLog) {
  // The module must be up before the application is made, and the inner block destroys the
  // application before module_term runs.
  ASSERT_TRUE(module_init());
  {
    quelm::application app;
    const std::filesystem::path log = app.get_error_log_path().c_str();
    EXPECT_EQ(log.filename(), "test_quelm_log_error.txt");
    EXPECT_EQ(log.parent_path(), root / "zelq/system");
    app.log_error("first failure");
    // The percent sign shows that the message is written as it stands and not taken as a format.
    app.log_error("second % failure");
    const std::string text = read(log);
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d first failure\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d second % failure\n");
    // regex_match has to cover the whole file, so this also proves that there are exactly two
    // lines, in the order of the calls.
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
  }
  module_term();
}

TEST_F(error_log_home, ShowingTheLogRunsTheEditorTheSettingNamesWithTheQuotedPath) {
  ASSERT_TRUE(module_init());
  {
    // An editor that writes down what it was given.
    const std::filesystem::path editor = root / "editor.sh";
    const std::filesystem::path seen = root / "seen.txt";
    // The script records its argument count and its first argument, so "1|" and the path means
    // that the path came as one argument. The temporary stream is closed at the end of the
    // statement, before the script can be run.
    std::ofstream(editor) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << seen.string() << "'\n";
    ::chmod(editor.c_str(), 0700);
    std::filesystem::create_directories(root / "zelq/system/config/system");
    std::ofstream(root / "zelq/system/config/system/error_log_editor.txt") << editor.string() << "\n";
    quelm::application app;
    app.log_error("shown", true);
    const std::string log = app.get_error_log_path().c_str();
    // The editor runs on its own, so its output is polled for up to 200 times 25 ms, five seconds.
    // The shell creates the file before printf fills it, hence the extra 50 ms before reading.
    for (int i = 0; i < 200 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read(seen), "1|" + log);
  }
  module_term();
}

TEST_F(error_log_home, TheTextWriterMakesTheFolderAndReplacesTheFile) {
  const std::filesystem::path target = root / "deep/down/note.txt";
  ASSERT_TRUE(quelm::write_text_file(target.c_str(), "first, longer text"));
  // The second text is shorter on purpose: if the file were overwritten without being cut, the
  // tail of the first text would remain.
  ASSERT_TRUE(quelm::write_text_file(target.c_str(), "second"));
  EXPECT_EQ(read(target), "second");
  EXPECT_FALSE(quelm::write_text_file("", "x"));
  // note.txt is a file, so no folder of that name can be made and the write has to report failure.
  EXPECT_FALSE(quelm::write_text_file((root / "deep/down/note.txt/inside").c_str(), "x"));
}

}  // namespace
