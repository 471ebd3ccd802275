// Localised string tables: the uistr format, loading through the folder tree, and lookups in the
// context's locale/schema order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_model/object.h"
#include "text/id_pool.h"
#include "text/string_table.h"

namespace {

using quelm::str;
using quelm::str_context;

std::vector<std::string> texts(const array<string>& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.get_size(); ++i) out.emplace_back(a[i].c_str(), static_cast<size_t>(a[i].get_length()));
  return out;
}

// A context asking for one locale and schema, finalized.
struct context_for {
  context_for(const char* locale, const char* schema) {
    context.get_locale_schema().add_locale_variant(id(locale), id(schema));
    context.get_locale_schema().finalize(false);
  }
  str_context context;
};

std::string loaded(str& tables, const char* key) {
  const quelm::str_schema* t = tables.find_table(id("xx"), id("_std"));
  const string* text = t == nullptr ? nullptr : t->find_text(id(key));
  return text == nullptr ? std::string("<none>") : std::string(text->c_str(), static_cast<size_t>(text->get_length()));
}

TEST(UistrFormat, EntriesEscapesAndSkippedLines) {
  str tables;
  const std::string file =
      "  \"k1\" = 'one\\ntwo'\n"          // single-quoted value with an escaped line feed
      "\"k2\"='one\\ntwo'\r\n"            // no spaces, CRLF
      "'k3' = \"a\\rb\\qc\"\n"            // key in single quotes; unknown escape kept
      "# comment \"k4\" = \"x\"\n"        // not starting with a quote: ignored
      "\"k5\" \"x\"\n"                    // no "=": ignored
      "\"k6\" = x\n"                      // value without a quote: ignored
      "\"k7\" = \"unterminated\n"         // dropped
      "\"k8 = \"x\"\n"                    // key runs to the next quote: no "=" after it
      "\"k9\" = \"end\\\" tail\"\n"       // a backslash does not protect the quote
      "\"k10\" = \"first \\\n   second\"\n"  // continued line, backslash kept
      "\"k11\" = \"\xC3\xA9t\xC3\xA9\" trailing junk\n"
      "\"k12\" = \"last\"";                // no final line break
  EXPECT_EQ(tables.load_uistr_text(id("xx"), id("_std"), file.data(), static_cast<strsize>(file.size())), 7);
  EXPECT_EQ(loaded(tables, "k1"), "one\ntwo");
  EXPECT_EQ(loaded(tables, "k2"), "one\ntwo");
  const std::string double_quoted = "\"k1\" = \"one\\ntwo\"";
  str other;
  other.load_uistr_text(id("xx"), id("_std"), double_quoted.data(), static_cast<strsize>(double_quoted.size()));
  EXPECT_EQ(loaded(other, "k1"), "one\ntwo");
  EXPECT_EQ(loaded(tables, "k3"), "a\rb\\qc");
  EXPECT_EQ(loaded(tables, "k4"), "<none>");
  EXPECT_EQ(loaded(tables, "k5"), "<none>");
  EXPECT_EQ(loaded(tables, "k6"), "<none>");
  EXPECT_EQ(loaded(tables, "k7"), "<none>");
  EXPECT_EQ(loaded(tables, "k9"), "end\\");
  EXPECT_EQ(loaded(tables, "k10"), "first \\   second");
  EXPECT_EQ(loaded(tables, "k11"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(loaded(tables, "k12"), "last");
}

TEST(UistrFormat, KeyOnlyLineIsSkippedAndTheFileReadOn) {
  // Reading used to stop for good at such a line, losing every entry after it.
  str tables;
  const std::string file = "\"a\" = \"1\"\n\"b\"   \n\"c\" =  \n\"d\" = \"4\"\n";
  tables.load_uistr_text(id("xx"), id("_std"), file.data(), static_cast<strsize>(file.size()));
  EXPECT_EQ(loaded(tables, "a"), "1");
  EXPECT_EQ(loaded(tables, "b"), "<none>");
  EXPECT_EQ(loaded(tables, "c"), "<none>");
  EXPECT_EQ(loaded(tables, "d"), "4");
}

TEST(UistrFormat, NulBytesInsideLinesAreSteppedOver) {
  str tables;
  static constexpr char bytes[] = "\"a\" = \"x\0y\"\n\0\0 \"b\" = \"2\"\n\"c\0\" = \"3\"\n\"d\" = \"4\"\0";
  const std::string file(bytes, sizeof bytes - 1);
  tables.load_uistr_text(id("xx"), id("_std"), file.data(), static_cast<strsize>(file.size()));
  EXPECT_EQ(loaded(tables, "a"), std::string("x\0y", 3));
  EXPECT_EQ(loaded(tables, "b"), "<none>");  // a NUL is not white space: the line is ignored
  EXPECT_EQ(loaded(tables, "d"), "4");
}

class LoadedTables : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(tables.load(TEST_DATA_DIR "/matter")); }
  str tables;
};

TEST_F(LoadedTables, FilesLoadUnderTheirLocaleAndSchemaFoldersSkippingSvn) {
  const quelm::str_schema* de = tables.find_table(id("de"), id("_std"));
  ASSERT_NE(de, nullptr);
  EXPECT_STREQ(de->find_text(id("greeting"))->c_str(), "Hallo");
  EXPECT_STREQ(de->find_text(id("after_broken"))->c_str(), "still read");
  EXPECT_STREQ(de->find_text(id("long"))->c_str(), "eins \\zwei");
  EXPECT_EQ(tables.find_locale(id(".svn")), nullptr);
  EXPECT_EQ(tables.find_table(id("pt"), id(".svn")), nullptr);
  EXPECT_EQ(de->get_hash_table_size(), quelm::str_schema::bucket_count);
  EXPECT_FALSE(tables.load_uistr(id("xx"), id("_std"), TEST_DATA_DIR "/no/such/file"));
  EXPECT_FALSE(tables.load_folder(TEST_DATA_DIR "/no/such/folder"));
}

TEST_F(LoadedTables, LookupsFollowTheLocaleSchemaSearchOrder) {
  context_for pt("pt", "_std");
  // pt's own text first, then the widened br, pt-br, es, then the English and standard tables.
  EXPECT_EQ(tables.get(&pt.context, id("greeting")), "Olá");
  EXPECT_EQ(tables.get(&pt.context, id("shared_br")), "do Brasil");
  EXPECT_EQ(tables.get(&pt.context, id("only_es")), "Solo español");
  EXPECT_EQ(tables.get(&pt.context, id("only_en")), "English only");
  EXPECT_EQ(tables.get(&pt.context, id("fallback")), "standard");
  array<string> all;
  tables.get_all(all, &pt.context, id("greeting"));
  EXPECT_EQ(texts(all), (std::vector<std::string>{"Olá", "Hola", "Hello"}));

  context_for mx("mx", "_std");  // es, br, pt-br, pt in that order
  EXPECT_EQ(tables.get(&mx.context, id("greeting")), "Hola");
  EXPECT_EQ(tables.get(&mx.context, id("shared_br")), "de España");

  context_for at("at", "_std");
  EXPECT_EQ(tables.get(&at.context, id("greeting")), "Hallo");
  // An explicit locale goes first.
  EXPECT_EQ(tables.get(&at.context, id("greeting"), id("es"), id("_std")), "Hola");
  EXPECT_EQ(tables.get(&at.context, id("greeting"), id("zz"), id("_std")), "Hallo");
}

TEST_F(LoadedTables, MissingKeysFallBackToTheKeyAndLeaveTheTablesAlone) {
  context_for pt("pt", "_std");
  const int before = tables.find_table(id("pt"), id("_std"))->get_count();
  EXPECT_EQ(tables.get(&pt.context, id("no_such_key")), "no_such_key");
  EXPECT_EQ(tables.get(&pt.context, id("no_such_key"), false), "");
  EXPECT_EQ(tables.get(nullptr, id("greeting")), "");
  // A miss adds no empty entries.
  EXPECT_EQ(tables.find_table(id("pt"), id("_std"))->get_count(), before);
  EXPECT_EQ(tables.std_table()->find_text(id("no_such_key")), nullptr);
}

TEST_F(LoadedTables, IndexedArraysComparisonsAndPrefixes) {
  str_context en;
  en.get_locale_schema().add_locale_variant(id("en"), id("en"));
  tables.set(id("day"), id("en"), id("en"), "Monday");
  tables.set(id("day[0]"), id("en"), id("en"), "Mon");
  tables.set(id("day[1]"), id("en"), id("en"), "Mo");
  tables.set(id("day[3]"), id("en"), id("en"), "never reached");
  array<string> days;
  tables.get_array(days, &en, id("day"));
  // [en][en] is also the built-in English table: each table is searched once.
  EXPECT_EQ(texts(days), (std::vector<std::string>{"Monday", "Mon", "Mo"}));
  array<string> greeting;
  tables.get_array(greeting, &en, id("greeting"));  // no greeting[0]
  EXPECT_EQ(texts(greeting), (std::vector<std::string>{"Hello"}));

  EXPECT_TRUE(tables.matches_ci("HELLO", &en, id("greeting")));
  EXPECT_FALSE(tables.matches_ci("Hell", &en, id("greeting")));
  EXPECT_TRUE(tables.equals_ci(&en, id("greeting"), "hello"));
  EXPECT_TRUE(tables.equals_ci(&en, id("no_such_key"), ""));
  EXPECT_FALSE(tables.equals_ci(&en, id("no_such_key"), "x"));

  string text = "HELLO world";
  EXPECT_TRUE(tables.begins_eat_ci(text, &en, id("greeting")));
  EXPECT_EQ(text, " world");
  // The built-in standard table is never consulted for prefixes.
  tables.set(id("std_word"), id("_std"), id("_std"), "std");
  EXPECT_EQ(tables.get(&en, id("std_word")), "std");
  string std_text = "standard";
  EXPECT_FALSE(tables.begins_eat_ci(std_text, &en, id("std_word")));
  EXPECT_EQ(std_text, "standard");
}

TEST_F(LoadedTables, MatchEmbedsEveryTranslationEscaped) {
  context_for en("en", "en");
  tables.set(id("price"), id("en"), id("en"), "cost (a.b)");
  tables.set(id("price[0]"), id("en"), id("en"), "fee");
  tables.get(&en.context, id("price"));  // binds the context
  array<string> captures;
  captures.add("untouched");
  // The parentheses and dot of a translation match only themselves.
  EXPECT_FALSE(en.context.match(captures, "cost axb 12", id("^%1 ([0-9]+)$"), id("price")));
  EXPECT_EQ(texts(captures), (std::vector<std::string>{"untouched"}));
  EXPECT_TRUE(en.context.match(captures, "cost (a.b) 12", id("^%1 ([0-9]+)$"), id("price")));
  EXPECT_EQ(texts(captures), (std::vector<std::string>{"12"}));
  EXPECT_TRUE(en.context.match(captures, "fee 7", id("^%1 ([0-9]+)$"), id("price")));
  EXPECT_EQ(texts(captures), (std::vector<std::string>{"7"}));
}

TEST(StringTableHelpers, UnescapeCrlfAndLocalisedText) {
  EXPECT_EQ(quelm::unescape_crlf("a\\r\\nb\\t\\"), "a\r\nb\\t\\");
  EXPECT_EQ(quelm::unescape_crlf(nullptr), "");
  quelm::localised_text text(nullptr);
  text = "plain_key";
  EXPECT_EQ(text.text(), "plain_key");
  EXPECT_EQ(text.key(), "plain_key");
  // An owner without an application answers with the key itself.
  object owner;
  quelm::localised_text owned(&owner);
  owned = "menu_file";
  EXPECT_EQ(owned.text(), "menu_file");
  owned = "";
  EXPECT_EQ(owned.text(), "");
}

}  // namespace
