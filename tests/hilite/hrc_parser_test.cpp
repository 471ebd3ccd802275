// Reading syntax descriptions: prototypes, types, regions, entities, schemes, keyword lists and names.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "hilite/exception.h"
#include "hilite/hrc_parser.h"

using namespace hilite;

namespace {

// Loads small syntax descriptions from memory into a fresh HRCParserImpl in each test, then checks
// the file types, regions, parameters, weights, schemes and keyword lists that come out. Seven of
// the nine tests start from base_hrc, so its order and counts are part of their expected values.
// Problems inside a readable document reach the ErrorHandler as messages, while text that is no
// such document makes load_source throw. Tests that look at messages attach a recording_handler
// before loading, because reports come while the parser works.
struct recording_handler : ErrorHandler {
  std::vector<std::string> errors, warnings, fatals;
  // Each message is copied into a std::string, so the lists don't depend on how long the argument
  // lives.
  void error(const string& m) override { errors.emplace_back(m.c_str()); }
  void fatal_error(const string& m) override { fatals.emplace_back(m.c_str()); }
  void warning(const string& m) override { warnings.emplace_back(m.c_str()); }
  bool has(const std::vector<std::string>& list, const std::string& start) const {
    for (const auto& m : list) {
      // With position 0, rfind can match only at the very beginning, so callers pass the stable
      // start of a message and leave out its tail.
      if (m.rfind(start, 0) == 0) return true;
    }
    return false;
  }
};

// The tests compare numbers taken from this text: three prototypes, three parameters of which two
// are called "p", and five counted regions. Some entries are there to be refused or passed over,
// such as 'other:Bad' inside type c and the keyword list with region "Missing". Adding or moving
// an element can therefore change expectations in several tests. The raw string hands backslashes
// to the parser as written, and a closing parenthesis followed directly by a double quote would
// end it early.
const char* const base_hrc = R"(<?xml version="1.0"?>
<hrc version="take">
  <prototype name="def" group="x" description="Defaults"/>
  <prototype name="c" group="main">
    <filename>/\.(c|h)$/</filename>
    <firstline weight="1.5">/^\/\/ c/</firstline>
    <parameters>
      <param name="p" value="1" description="the p"/>
      <param name="p" value="2"/>
      <param name="flag" value="true"/>
    </parameters>
  </prototype>
  <prototype name="other"><filename>/\.o$/</filename></prototype>
  <type name="def">
    <region name="Comment"/>
    <region name="Keyword"/>
    <region name="default"/>
  </type>
  <type name="c">
    <import type="def"/>
    <region name="Comment" parent="Comment"/>
    <region name="Kw" parent="def:Keyword"/>
    <region name="other:Bad"/>
    <entity name="word" value="[a-z]+"/>
    <entity name="twice" value="%word;%word;"/>
    <scheme name="c">
      <regexp match="/\/\/.*$/" region="Comment"/>
      <regexp match="/%twice;\%word;%nothing;/" region="Kw"/>
      <block start="/\{/" end="/\}/" scheme="c" region="Kw"/>
      <keywords region="Kw">
        <uint16_t name="int"/><uint16_t name="if"/><uint16_t name="i"/><symb name="+" region="Comment"/>
      </keywords>
      <keywords region="Missing"><uint16_t name="x"/></keywords>
      <inherit scheme="later"/>
    </scheme>
    <scheme name="later"/>
    <scheme name="on" if="flag"><regexp match="/a/" region="Kw"/></scheme>
    <scheme name="off" unless="flag"><regexp match="/a/" region="Kw"/></scheme>
  </type>
</hrc>)";

}  // namespace

TEST(HiliteHrc, PrototypesTypesAndRegionsLoad) {
  HRCParserImpl parser;
  recording_handler h;
  parser.set_error_handler(&h);
  parser.load_source("mem/base.hrc", base_hrc);
  EXPECT_EQ(parser.get_version(), "take");
  ASSERT_NE(parser.get_file_type("c"), nullptr);
  // The first declared prototype has number 0. With three prototypes, -1 and 3 lie just outside
  // the range, and both give null instead of throwing.
  EXPECT_EQ(parser.enumerate_file_types(0), parser.get_file_type("def"));
  EXPECT_EQ(parser.enumerate_file_types(-1), nullptr);
  EXPECT_EQ(parser.enumerate_file_types(3), nullptr);
  const region* comment = parser.get_region_by_name("c:Comment");
  ASSERT_NE(comment, nullptr);
  // Type c declares a Comment whose parent is the unqualified "Comment". The name resolves to the
  // region imported from def, not to the region being declared, which would otherwise be its own
  // parent.
  EXPECT_EQ(comment->get_parent(), parser.get_region_by_name("def:Comment"));
  EXPECT_EQ(parser.get_region_by_name("def:default"), nullptr);
  EXPECT_NE(parser.get_region_by_number(2), nullptr);  // the "default" region is numbered all the same
  EXPECT_EQ(parser.get_region_by_name("c:Bad"), nullptr);
  EXPECT_TRUE(h.has(h.errors, "type name qualifer in 'other:Bad' doesn't match type 'c'"));
  EXPECT_TRUE(h.has(h.errors, "unqualified name '' doesn't belong"));  // a region without parent
  // Three regions of def, "default" included, plus Comment and Kw of c make five; the refused
  // 'other:Bad' is not counted.
  EXPECT_EQ(parser.get_region_count(), 5);
}

TEST(HiliteHrc, ParametersKeepDeclarationOrderAndUserValues) {
  HRCParserImpl parser;
  parser.load_source("mem/base.hrc", base_hrc);
  file_type* c = parser.get_file_type("c");
  // A repeated parameter keeps both places in the order, so "p" answers to 0 and 1 and "flag"
  // takes 2. That makes 3 the first index that throws.
  EXPECT_EQ(c->get_parameter_name(0), "p");
  EXPECT_EQ(c->get_parameter_name(1), "p");
  EXPECT_THROW(c->get_parameter_name(3), parameter_index_error);
  EXPECT_THROW(c->get_parameter_name(-1), parameter_index_error);
  // The two declarations of "p" share one value and one description: the later value "2" replaces
  // "1", while the description stays, since the second declaration gives none.
  EXPECT_EQ(c->get_parameter_value("p"), "2");
  EXPECT_EQ(c->get_parameter_description("p"), "the p");
  c->set_parameter_value("p", "5");
  EXPECT_EQ(c->get_parameter_value("p"), "5");
  // A value set by the user lies over the declared one without replacing it, so the default is
  // still "2" while the current value is "5".
  EXPECT_EQ(c->get_parameter_default("p"), "2");
  c->set_parameter_value("p", "");
  EXPECT_EQ(c->get_parameter_value("p"), "2");
}

TEST(HiliteHrc, ChoosersAddTheirWeights) {
  HRCParserImpl parser;
  parser.load_source("mem/base.hrc", base_hrc);
  // match_weight is called on the implementation type, while get_file_type returns the file_type
  // interface, hence the cast.
  auto* c = dynamic_cast<file_type_impl*>(parser.get_file_type("c"));
  // The name matches the filename chooser, which has no weight attribute and counts 2.0, and the
  // line matches the firstline chooser with 1.5, giving 3.5. Without a first line only the 2.0
  // remains.
  EXPECT_DOUBLE_EQ(c->match_weight("a.c", "// c"), 3.5);
  EXPECT_DOUBLE_EQ(c->match_weight("a.c", nullptr), 2.0);
  EXPECT_DOUBLE_EQ(c->match_weight("// c", nullptr), 0.0);  // a first-line chooser never sees the name
  EXPECT_DOUBLE_EQ(c->match_weight(nullptr, nullptr), 0.0);
  EXPECT_EQ(parser.choose_file_type("x.h", nullptr, 0), c);
  EXPECT_EQ(parser.choose_file_type("x.o", nullptr, 0), parser.get_file_type("other"));
  EXPECT_EQ(parser.choose_file_type("x.c", nullptr, 5), nullptr);
}

TEST(HiliteHrc, WeightsReadTheSameUnderALocaleWithADecimalComma) {
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied
  // before the locale changes.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
  HRCParserImpl parser;
  // The description must be read while the comma locale is active. A reader that follows the
  // locale, as strtod does, would stop at the point in "1.5" and give 1.
  parser.load_source("mem/base.hrc", base_hrc);
  auto* c = dynamic_cast<file_type_impl*>(parser.get_file_type("c"));
  // The locale belongs to the whole process, so it is put back before the next assertion can leave
  // the test early.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_NE(c, nullptr);
  // Passing no file name leaves out the 2.0 of the filename chooser, so the result is the parsed
  // 1.5 alone.
  EXPECT_DOUBLE_EQ(c->match_weight(nullptr, "// c"), 1.5);
}

TEST(HiliteHrc, UnknownFilesAreChosenAsPlainText) {
  HRCParserImpl parser;
  parser.load_source("mem/base.hrc", base_hrc);
  // A second load adds to what the parser already holds, so "text" stands beside the types of
  // base_hrc.
  parser.load_source("mem/text.hrc", R"(<hrc><prototype name="text"/><type name="text"><scheme name="text"/></type></hrc>)");
  EXPECT_EQ(parser.choose_file_type("notes.zzz", "hello", 0), parser.get_file_type("text"));
  // A matching chooser still wins once "text" exists: the .c name goes to c, although the line
  // "hello" adds no weight.
  EXPECT_EQ(parser.choose_file_type("notes.c", "hello", 0), parser.get_file_type("c"));
}

TEST(HiliteHrc, SchemesNodesAndKeywordLists) {
  HRCParserImpl parser;
  recording_handler h;
  parser.set_error_handler(&h);
  parser.load_source("mem/base.hrc", base_hrc);
  scheme_impl* c = parser.find_scheme("c:c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(parser.get_file_type("c")->get_base_scheme(), c);
  // Missing-region keywords and the inherit of a later scheme give no node and no report.
  ASSERT_EQ(c->nodes.size(), 4u);
  EXPECT_EQ(c->nodes[0]->regions[0], parser.get_region_by_name("c:Comment"));
  // Entities expand, an escaped and an unknown reference stay as written: the pattern is
  // "[a-z]+[a-z]+\%word;%nothing;".
  ASSERT_EQ(c->nodes[1]->start->get_error(), 0);
  regexp_matches m{};
  // The two "[a-z]+" take "a" and "b", then "%word;" and "%nothing;" match literally: 2 + 6 + 9 =
  // 17 characters, the whole subject.
  const string expanded_subject("ab%word;%nothing;");
  ASSERT_TRUE(c->nodes[1]->start->parse(expanded_subject, 0, -1, &m, nullptr, 0, -1));
  EXPECT_EQ(m.start[0], 0);
  EXPECT_EQ(m.end[0], expanded_subject.get_length());
  // Letters alone would match if the escaped reference had been expanded or dropped. The next
  // subject lacks only "%nothing;", which shows that the unknown reference is still required text.
  EXPECT_FALSE(c->nodes[1]->start->parse(string("abcd"), 0, -1, &m, nullptr, 0, -1));
  EXPECT_FALSE(c->nodes[1]->start->parse(string("ab%word;"), 0, -1, &m, nullptr, 0, -1));
  EXPECT_EQ(c->nodes[2]->kind, node_block);
  EXPECT_EQ(c->nodes[2]->scheme, c);  // resolved by the link pass
  const KeywordList& k = *c->nodes[3]->keyword_list;
  ASSERT_EQ(k.count, 4);
  // The list is sorted, not kept in document order: int, if, i, + becomes +, i, if, int. The
  // indexes below refer to this sorted order.
  EXPECT_EQ(k.keywords[0].keyword, "+");
  EXPECT_EQ(k.keywords[1].keyword, "i");
  EXPECT_EQ(k.keywords[2].keyword, "if");
  EXPECT_EQ(k.keywords[3].keyword, "int");
  // shorter holds the index of a keyword that is a prefix of this one. Both "if" and "int" point
  // to "i" at index 1, because "if" is no prefix of "int".
  EXPECT_EQ(k.keywords[2].shorter, 1);
  EXPECT_EQ(k.keywords[3].shorter, 1);
  // A region on the entry itself goes before that of the list: "+" names Comment, while "i" has
  // none of its own and takes Kw.
  EXPECT_EQ(k.keywords[0].region, parser.get_region_by_name("c:Comment"));
  EXPECT_EQ(k.keywords[1].region, parser.get_region_by_name("c:Kw"));
  EXPECT_EQ(k.min_keyword_length, 1);
  EXPECT_TRUE(k.first_char->contains("i"));
  // The only keyword starting with "x" is in the list with the unknown region, so its letter must
  // not show up here.
  EXPECT_FALSE(k.first_char->contains("x"));
  // "if" with a true parameter has nodes; "unless" with it is empty.
  EXPECT_EQ(parser.find_scheme("c:on")->nodes.size(), 1u);
  EXPECT_EQ(parser.find_scheme("c:off")->nodes.size(), 0u);
}

TEST(HiliteHrc, EntityReferencesExpandUnlessEscapedOrUnknown) {
  HRCParserImpl parser;
  parser.load_source("mem/base.hrc", base_hrc);
  parser.load_source("mem/e.hrc", R"(<hrc><prototype name="e"/><type name="e">
      <entity name="a" value="A"/><entity name="b" value="%a;%a;"/><scheme name="e"/></type></hrc>)");
  // Finding the scheme shows that type e is there before "%b;" is tried.
  EXPECT_NE(parser.find_scheme("e:e"), nullptr);
  // Entities are resolved against the type that is being read; outside any type nothing expands.
  EXPECT_EQ(parser.use_entities("%b;"), "%b;");
}

TEST(HiliteHrc, BadDocumentsRaiseAndDuplicatesReport) {
  HRCParserImpl parser;
  recording_handler h;
  parser.set_error_handler(&h);
  EXPECT_THROW(parser.load_source("x", "<nothrc/>"), hilite::exception);
  EXPECT_THROW(parser.load_source("x", "not xml at all <<<"), hilite::exception);
  // The same parser goes on working after the two exceptions. In a well-formed document a wrong
  // entry is reported and loading returns normally.
  parser.load_source("a", R"(<hrc><prototype name="p"/><type name="q"/></hrc>)");
  parser.load_source("b", R"(<hrc><prototype name="p"/><prototype name=""/></hrc>)");
  // The two prototypes named "p" come from separate loads, so duplicates are looked for across all
  // that the parser holds.
  EXPECT_TRUE(h.has(h.errors, "Duplicate prototype 'p'"));
  EXPECT_TRUE(h.has(h.errors, "type 'q' without prototype"));
  EXPECT_TRUE(h.has(h.errors, "unnamed prototype "));
}

TEST(HiliteHrc, UnreadableTypeSourceFailsOnceAndStaysNull) {
  HRCParserImpl parser;
  recording_handler h;
  parser.set_error_handler(&h);
  parser.load_source("/nonexistent/dir/cat.hrc",
                     R"(<hrc><prototype name="lazy"><location link="lazy.hrc"/></prototype></hrc>)");
  file_type* lazy = parser.get_file_type("lazy");
  EXPECT_EQ(lazy->get_base_scheme(), nullptr);
  EXPECT_EQ(lazy->get_base_scheme(), nullptr);
  // Two requests for the base scheme leave one fatal message, so the failed load is remembered and
  // not reported again.
  ASSERT_EQ(h.fatals.size(), 1u);
  EXPECT_EQ(h.fatals[0].find("Can't open source stream: "), 0u) << h.fatals[0];
}
