// Colouring lines: the event sequences of a parse, the block cache, keywords and line tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hilite/hrc_parser.h"
#include "hilite/line_region.h"
#include "hilite/text_parser.h"

using namespace hilite;

namespace {

struct event_log : RegionHandler {
  std::vector<std::string> events;
  static std::string name(const region* r) { return r != nullptr ? r->get_name().c_str() : "-"; }
  static std::string sname(const scheme* s) { return s != nullptr ? s->get_name().c_str() : "-"; }
  void start_parsing(int32 n) override { events.push_back("start " + std::to_string(n)); }
  void end_parsing(int32 n) override { events.push_back("end " + std::to_string(n)); }
  void clear_line(int32 n, const string&) override { events.push_back("line " + std::to_string(n)); }
  void add_region(int32 n, const string&, int32 s, int32 e, const region* r) override {
    events.push_back("region " + std::to_string(n) + " " + std::to_string(s) + "-" + std::to_string(e) + " " + name(r));
  }
  void enter_scheme(int32 n, const string&, int32 s, int32 e, const region* r, const scheme* sc) override {
    events.push_back("enter " + std::to_string(n) + " " + std::to_string(s) + "-" + std::to_string(e) + " " + name(r) +
                     " " + sname(sc));
  }
  void leave_scheme(int32 n, const string&, int32 s, int32 e, const region* r, const scheme* sc) override {
    events.push_back("leave " + std::to_string(n) + " " + std::to_string(s) + "-" + std::to_string(e) + " " + name(r) +
                     " " + sname(sc));
  }
};

const char* const block_hrc = R"(<hrc><prototype name="t"/><type name="t"><region name="R"/>
  <scheme name="S2"/>
  <scheme name="t"><block start="/\{\{/" end="/\}\}/" scheme="S2" region="R"/></scheme></type></hrc>)";

struct fixture {
  HRCParserImpl hrc;
  text_parser_impl parser;
  text_lines lines;
  explicit fixture(const char* source, const char* type, std::vector<const char*> text) {
    hrc.load_source("mem/t.hrc", source);
    for (const char* l : text) lines.lines.emplace_back(l);
    parser.set_file_type(hrc.get_file_type(type));
    parser.set_line_source(&lines);
  }
};

}  // namespace

TEST(HiliteTextParser, BlockAcrossLinesGivesExactEventsAndResumesFromTheCache) {
  fixture f(block_hrc, "t", {"ab{{cd", "xxxxxx", "ab}}cd"});
  event_log log;
  f.parser.set_region_handler(&log);
  EXPECT_EQ(f.parser.parse(0, 3, 2), 2);
  const std::vector<std::string> first = {"start 0", "line 0", "enter 0 2-4 t:R t:S2", "line 1", "line 2",
                                          "leave 2 2-4 t:R t:S2", "end 2"};
  EXPECT_EQ(log.events, first);
  const parse_cache* block = f.parser.get_cache_root()->first_child;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->start_line, 1);
  EXPECT_EQ(block->end_line, 2);
  EXPECT_EQ(block->next_sibling, nullptr);

  log.events.clear();
  f.parser.parse(1, 2, 1);
  const std::vector<std::string> resumed = {"start 1", "line 1", "enter 1 0-0 t:R t:S2", "line 2",
                                            "leave 2 2-4 t:R t:S2", "end 2"};
  EXPECT_EQ(log.events, resumed);

  // Mode 0 ignores the cache: line 1 is parsed in the base scheme.
  log.events.clear();
  f.parser.parse(1, 1, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start 1", "line 1", "end 1"}));
  // Resuming at the block's start line parses it outside the block.
  log.events.clear();
  f.parser.parse(0, 1, 1);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start 0", "line 0", "enter 0 2-4 t:R t:S2", "end 0"}));
}

TEST(HiliteTextParser, OneLineBlockLeavesNoCacheAndOpenBlockKeepsOne) {
  fixture f(block_hrc, "t", {"a{{b}}c", "{{", "x"});
  event_log log;
  f.parser.set_region_handler(&log);
  f.parser.parse(0, 1, 2);
  EXPECT_EQ(f.parser.get_cache_root()->first_child, nullptr);
  f.parser.parse(0, 3, 2);
  const parse_cache* open = f.parser.get_cache_root()->first_child;
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->start_line, 2);
  EXPECT_EQ(open->end_line, 3);
}

TEST(HiliteTextParser, MissingPartsParseNothing) {
  text_parser_impl parser;
  event_log log;
  text_lines lines;
  parser.set_region_handler(&log);
  parser.set_line_source(&lines);
  EXPECT_EQ(parser.parse(4, 2, 0), 4);
  EXPECT_TRUE(log.events.empty());
}

namespace {

const char* const c_hrc = R"(<hrc><prototype name="c"/><type name="c">
  <region name="Comment"/><region name="String"/><region name="Keyword"/><region name="Symbol"/><region name="Escape"/>
  <region name="Open" parent="Symbol"/><region name="Close" parent="Symbol"/>
  <scheme name="string"><regexp match="/\\./" region="Escape"/></scheme>
  <scheme name="c">
    <regexp match="/\/\/.*$/" region="Comment"/>
    <block start="/\/\*/" end="/\*\//" scheme="comment" region="Comment"/>
     <block start='/"/' end='/"/' scheme="string" region="String"/>
    <block start="/(\{)/" end="/(\})/" scheme="c" region00="Open" region10="Close"/>
    <keywords region="Keyword"><uint16_t name="i"/><uint16_t name="if"/><uint16_t name="int"/><symb name="+" region="Symbol"/></keywords>
  </scheme>
  <scheme name="comment"/>
</type></hrc>)";

std::string flat(const char* line_text) {
  fixture f(c_hrc, "c", {line_text});
  flat_line_regions store;
  f.parser.set_region_handler(&store);
  f.parser.parse(0, 1, 0);
  std::string out;
  for (const LineRegion* r = store.get_line_regions(0); r != nullptr; r = r->next) {
    if (!out.empty()) out += ' ';
    out += std::to_string(r->start) + "-" + std::to_string(r->end) + ":" + r->region->get_name().c_str();
  }
  return out;
}

}  // namespace

TEST(HiliteTextParser, LineTableOfRegions) {
  const struct {
    const char* text;
    const char* regions;
  } cases[] = {
      {"int x; // hi", "0-3:c:Keyword 7-12:c:Comment"},
      {"inx if i", "4-6:c:Keyword 7-8:c:Keyword"},  // "inx" falls back to "i", which fails its boundary
      {"a+b", "1-2:c:Symbol"},
      {"\"a\\\"b\" int", "0-2:c:String 2-4:c:Escape 4-6:c:String 7-10:c:Keyword"},
      {"/* int */ if", "0-9:c:Comment 10-12:c:Keyword"},
      {"{ if }", "0-1:c:Open 2-4:c:Keyword 5-6:c:Close"},
      {"\xc3\xa9int", ""},  // a letter before the keyword is no word boundary
      {"\xc3\xa9 int", "3-6:c:Keyword"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(flat(c.text), c.regions) << c.text;
}

TEST(HiliteTextParser, DeepNestingStopsWithoutCrashing) {
  std::string deep(300, '{');
  deep += std::string(300, '}');
  const std::string regions = flat(deep.c_str());
  EXPECT_FALSE(regions.empty());
}

TEST(HiliteTextParser, CyclicInheritsAreBounded) {
  fixture f(R"(<hrc><prototype name="t"/><type name="t"><region name="R"/>
      <scheme name="a"><regexp match="/x/" region="R"/></scheme>
      <scheme name="b"><inherit scheme="a"/></scheme>
      <scheme name="t"><inherit scheme="b"/><regexp match="/y/" region="R"/></scheme></type></hrc>)",
            "t", {"zxy"});
  // Close the cycle by hand: a inherits t, which inherits b, which inherits a.
  scheme_impl* a = f.hrc.find_scheme("t:a");
  auto node = std::make_unique<SchemeNode>();
  node->kind = node_inherit;
  node->scheme = f.hrc.find_scheme("t:t");
  a->nodes.insert(a->nodes.begin(), std::move(node));
  event_log log;
  f.parser.set_region_handler(&log);
  f.parser.parse(0, 1, 0);
  EXPECT_EQ(log.events.back(), "end 0");
}

TEST(HiliteTextParser, RegionsNeverStartInsideAMultiByteCharacter) {
  fixture f(R"(<hrc><prototype name="t"/><type name="t"><region name="R"/>
      <scheme name="t"><regexp match="/[^é]/" region="R"/></scheme></type></hrc>)",
            "t", {"\xc3\xa9\xc3\xa9" "a"});
  flat_line_regions store;
  f.parser.set_region_handler(&store);
  f.parser.parse(0, 1, 0);
  const LineRegion* r = store.get_line_regions(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->start, 4);
  EXPECT_EQ(r->end, 5);
  EXPECT_EQ(r->next, nullptr);
}

TEST(HiliteTextParser, AKeywordNeverRunsAcrossTheEndOfItsBlock) {
  // "ab" would swallow the block's end "b": keywords, of either priority, stop at the end match.
  const char* const source = R"(<hrc><prototype name="t"/><type name="t"><region name="R"/><region name="K"/>
    <scheme name="in">
      <keywords priority="normal" region="K"><uint16_t name="ab"/></keywords>
      <keywords priority="low" region="K"><uint16_t name="bx"/></keywords>
    </scheme>
    <scheme name="t"><block start="/&lt;/" end="/b/" scheme="in" region="R"/></scheme></type></hrc>)";
  fixture f(source, "t", {"<ab>", "<a bx"});
  event_log log;
  f.parser.set_region_handler(&log);
  f.parser.parse(0, 2, 0);
  const std::vector<std::string> expected = {"start 0", "line 0", "enter 0 0-1 t:R t:in", "leave 0 2-3 t:R t:in",
                                             "line 1", "enter 1 0-1 t:R t:in", "leave 1 3-4 t:R t:in", "end 1"};
  EXPECT_EQ(log.events, expected);
}

// Virtual entries, a low-priority block, an inner region and a case-insensitive list, each on one line.
TEST(HiliteTextParser, SchemeOptionsChangeWhatTheWalkReports) {
  const char* const source = R"(<hrc><prototype name="t"/><type name="t">
    <region name="R"/><region name="S"/><region name="K"/>
    <scheme name="item"><regexp match="/i/" region="R"/></scheme>
    <scheme name="other"><regexp match="/i/" region="S"/></scheme>
    <scheme name="list"><inherit scheme="item"/></scheme>
    <scheme name="in"/>
    <scheme name="t">
      <inherit scheme="list"><virtual scheme="item" subst-scheme="other"/></inherit>
      <block start="/`/" end="/`/" scheme="t" region="R" priority="low"/>
      <block start="/\[/" end="/\]/" scheme="in" region="K" inner-region="yes"/>
      <keywords ignorecase="true" region="K"><uint16_t name="Begin"/></keywords>
    </scheme></type></hrc>)";
  const struct {
    const char* line;
    std::vector<std::string> events;
  } cases[] = {
      // The inherited scheme's "item" is replaced by "other".
      {"i", {"region 0 0-1 t:S"}},
      // The closing backtick ends the block rather than opening another one.
      {"`i` i", {"enter 0 0-1 t:R t:t", "region 0 1-2 t:S", "leave 0 2-3 t:R t:t", "region 0 4-5 t:S"}},
      // The brackets are outside the block's region.
      {"[ab]", {"enter 0 1-1 t:K t:in", "leave 0 3-3 t:K t:in"}},
      {"BEGIN begin beGin", {"region 0 0-5 t:K", "region 0 6-11 t:K", "region 0 12-17 t:K"}},
  };
  for (const auto& c : cases) {
    fixture f(source, "t", {c.line});
    event_log log;
    f.parser.set_region_handler(&log);
    f.parser.parse(0, 1, 0);
    std::vector<std::string> expected = {"start 0", "line 0"};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    expected.emplace_back("end 0");
    EXPECT_EQ(log.events, expected) << c.line;
  }
}

// A list that ignores case takes every case form of every character of its keywords, each
// character by its simple lower-case form: the Turkish capital dotted I is a form of "i", the
// dotless i a letter of its own, and "ß" has no other form (the character table, of Unicode 3.2,
// knows no capital sharp s, and "SS" is two letters). A case-sensitive list keeps each character
// as written.
TEST(HiliteTextParser, AListThatIgnoresCaseTakesTheCaseFormsOfAnyLetter) {
  const char* const source = R"(<hrc><prototype name="t"/><type name="t"><region name="K"/><region name="C"/>
    <scheme name="t">
      <keywords ignorecase="true" region="K">
        <uint16_t name="Ärger"/><uint16_t name="école"/><uint16_t name="if"/><uint16_t name="straße"/>
        <uint16_t name="é"/><uint16_t name="ıd"/>
      </keywords>
      <keywords region="C"><uint16_t name="Öl"/></keywords>
    </scheme></type></hrc>)";
  const struct {
    const char* line;
    const char* coloured;  // "" when nothing is
  } cases[] = {
      {"ärger", "region 0 0-6 t:K"},          {"ÄRGER", "region 0 0-6 t:K"},
      {"École", "region 0 0-6 t:K"},          {"ÉCOLE", "region 0 0-6 t:K"},
      {"éCOLE", "region 0 0-6 t:K"},          {"IF", "region 0 0-2 t:K"},
      {"İF", "region 0 0-3 t:K"},             {"ıf", ""},
      {"ID", ""},                                  {"ıD", "region 0 0-3 t:K"},
      {"STRAßE", "region 0 0-7 t:K"},         {"STRASSE", ""},
      // The word ends after the text's own bytes, not after the keyword's.
      {"İFx", ""},                            {"É", "region 0 0-2 t:K"},
      {"Öl", "region 0 0-3 t:C"},             {"öl", ""},
  };
  for (const auto& c : cases) {
    fixture f(source, "t", {c.line});
    event_log log;
    f.parser.set_region_handler(&log);
    f.parser.parse(0, 1, 0);
    std::vector<std::string> expected = {"start 0", "line 0"};
    if (*c.coloured != 0) expected.emplace_back(c.coloured);
    expected.emplace_back("end 0");
    EXPECT_EQ(log.events, expected) << c.line;
  }
}

// Expressions that backtrack without end, tried at every column of a line: the steps of the
// whole line stay within the line's budget, which grows with its length and no faster, and
// once a line has spent it the rest of that line is plain while the next line is coloured
// again. The budget's fixed part and its part for each byte are lowered here to keep the test short.
TEST(HiliteTextParser, ExpressionsThatBacktrackWithoutEndSpendOneBudgetForTheWholeLine) {
  const int64 saved_limit = cregexp::set_default_step_limit(20000);
  const int64 saved_per_byte = text_parser_impl::set_line_steps_per_byte(16);
  for (const char* pattern : {"/(a*)*b/", "/(a|a)*b/", "/.*.*.*.*.*.*.*.*.*.*x/", "/(?{x}a+)+b/", "/(a*)\\1\\1\\1b/"}) {
    const std::string source = std::string(R"(<hrc><prototype name="t"/><type name="t"><region name="R"/><region name="M"/>
      <scheme name="t"><regexp match="/m/" region="M"/><regexp match=")") + pattern + R"(" region="R"/></scheme></type></hrc>)";
    int64 steps[2] = {};
    for (const int n : {1000, 30000}) {
      SCOPED_TRACE(std::string(pattern) + " on " + std::to_string(n));
      const std::string hostile = "m" + std::string(static_cast<std::size_t>(n), 'a') + "m";
      fixture f(source.c_str(), "t", {hostile.c_str(), "m"});
      flat_line_regions store;
      f.parser.set_region_handler(&store);
      EXPECT_EQ(f.parser.parse(0, 2, 0), 1);
      const int64 taken = f.parser.get_steps_taken();
      EXPECT_EQ(f.parser.get_cut_lines(), 1);
      EXPECT_LE(taken, text_parser_impl::line_step_budget(n + 2) + text_parser_impl::line_step_budget(1));
      steps[n == 1000 ? 0 : 1] = taken;
      // The line's first "m" is coloured; the last one lies past the point where the budget ran out.
      const LineRegion* first = store.get_line_regions(0);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->start, 0);
      for (const LineRegion* r = first->next; r != nullptr; r = r->next) EXPECT_NE(r->start, n + 1) << "past the budget";
      const LineRegion* next = store.get_line_regions(1);
      ASSERT_NE(next, nullptr);
      EXPECT_EQ(next->start, 0);
    }
    // Thirty times the line, at most thirty times the steps (and the fixed part once).
    EXPECT_LE(steps[1], 30 * steps[0]) << pattern;
  }
  cregexp::set_default_step_limit(saved_limit);
  text_parser_impl::set_line_steps_per_byte(saved_per_byte);
}

// A handler may stop a parse: no later line is reported.
TEST(HiliteTextParser, BreakParseStopsAtTheLineItWasAskedOn) {
  struct stopping_log : event_log {
    text_parser* parser = nullptr;
    void clear_line(int32 n, const string& s) override {
      event_log::clear_line(n, s);
      if (n == 1) parser->break_parse();
    }
  };
  fixture f(block_hrc, "t", {"a", "b", "c", "d"});
  stopping_log log;
  log.parser = &f.parser;
  f.parser.set_region_handler(&log);
  f.parser.parse(0, 4, 0);
  ASSERT_GE(log.events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.events.begin(), log.events.begin() + 3),
            (std::vector<std::string>{"start 0", "line 0", "line 1"}));
  for (const std::string& e : log.events) EXPECT_TRUE(e != "line 2" && e != "line 3") << e;
}

namespace {

std::vector<std::string> events_of(HRCParserImpl& hrc, file_type* type, text_lines& lines, bool filters) {
  hrc.set_start_filters(filters);
  text_parser_impl parser;
  event_log log;
  parser.set_file_type(type);
  parser.set_line_source(&lines);
  parser.set_region_handler(&log);
  const auto count = static_cast<int32>(lines.lines.size());
  parser.parse(0, count, 2);
  parser.parse(count / 2, count - count / 2, 1);
  hrc.set_start_filters(true);
  return log.events;
}

text_lines lines_of(const std::string& text) {
  text_lines out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.lines.emplace_back(text.data() + at, static_cast<strsize>(end - at));
    at = end + 1;
  }
  return out;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The walk tries a node only where the line holds a byte its match can begin with and passes over
// the characters at which no node of the scheme can begin: every event is the same as when every
// node is tried at every character, for each of our definitions over texts of every language.
TEST(HiliteTextParser, StartFiltersReportWhatTryingEveryNodeReports) {
  const std::string root = std::string(TEST_DATA_DIR) + "/../../..";
  HRCParserImpl hrc;
  const std::string catalog_folder = root + "/assets/hilite/hrc/";
  for (const char* name : {"def", "prototypes", "text", "cpp", "json", "xml", "shell", "cmake", "ini"}) {
    const std::string path = catalog_folder + name + ".hrc";
    hrc.load_source(path.c_str(), file_text(path).c_str());
  }
  std::vector<std::string> texts;
  for (const char* name : {"edge.cmake", "edge.cpp.txt", "edge.ini", "edge.json", "edge.sh", "edge.xml", "sample.cpp.txt"}) {
    texts.push_back(file_text(std::string(TEST_DATA_DIR) + "/" + name));
  }
  texts.push_back(file_text(catalog_folder + "cpp.hrc"));
  texts.push_back(file_text(root + "/src/hilite/text_parser.cpp"));
  texts.push_back(file_text(root + "/scripts/build"));
  // Bytes that begin no character, characters of other scripts, tabs, unclosed strings and comments.
  texts.push_back("\t\"caf\xC3\xA9 \xFF\xFE\" /* \xE2\x98\xBA\n'\xC3\x28 \\\n} ] {\"k\" : -0.5e+3, \xF0\x9F\x98\x80 TRUE true\n# [=[ $x ${y}\n");
  int types = 0;
  for (int32 i = 0; hrc.enumerate_file_types(i) != nullptr; ++i) {
    file_type* type = hrc.enumerate_file_types(i);
    if (type->get_base_scheme() == nullptr) continue;
    ++types;
    for (const std::string& text : texts) {
      text_lines lines = lines_of(text);
      const std::vector<std::string> filtered = events_of(hrc, type, lines, true);
      const std::vector<std::string> every = events_of(hrc, type, lines, false);
      ASSERT_EQ(filtered, every) << type->get_name().c_str() << " over " << text.substr(0, 40);
    }
  }
  EXPECT_GE(types, 7);
}

// The same for the constructs whose first bytes cannot be told, or are told only in part: an
// expression that may match the empty text, a scheme an inherit may replace, expressions and
// keywords without case, a start that looks behind, a block's end that repeats its start.
TEST(HiliteTextParser, StartFiltersKeepNodesWhoseFirstBytesCannotBeTold) {
  const char* const source = R"(<hrc><prototype name="t"/><type name="t">
    <region name="R"/><region name="S"/><region name="K"/><region name="E"/>
    <scheme name="item"><regexp match="/i/" region="R"/></scheme>
    <scheme name="other"><regexp match="/o|\d/" region="S"/></scheme>
    <scheme name="list"><inherit scheme="item"/></scheme>
    <scheme name="in"><regexp match="/z*/" region="E"/><keywords region="K"><uint16_t name="q"/></keywords></scheme>
    <scheme name="t">
      <inherit scheme="list"><virtual scheme="item" subst-scheme="other"/></inherit>
      <regexp match="/(a)?#1b/" region="R"/>
      <regexp match="/^#.*/" region="K"/>
      <regexp match="/ÄX/i" region="S"/>
      <keywords ignorecase="true" region="K"><uint16_t name="Élan"/><uint16_t name="end"/><symb name="+"/></keywords>
      <block start="/(&lt;+)/" end="/\y1/" scheme="in" region="E"/>
      <block start="/\[/" end="/\]/" scheme="list" region="R" priority="low"/>
    </scheme></type></hrc>)";
  fixture f(source, "t", {"i ab o 1 #", "# whole", "élan ÉLAN END äx ÄX + <<zz q<z< <<", "[ i o ] [ i", "ab<q<"});
  const std::vector<std::string> filtered = events_of(f.hrc, f.hrc.get_file_type("t"), f.lines, true);
  const std::vector<std::string> every = events_of(f.hrc, f.hrc.get_file_type("t"), f.lines, false);
  EXPECT_EQ(filtered, every);
  // Each construct took part: the replacing scheme, the look-behind, the anchor, the list without
  // case (in another script too), the empty matches, the end's repeat.
  for (const char* event : {"region 0 5-6 t:S", "region 0 7-8 t:S", "region 0 3-4 t:R", "region 1 0-7 t:K",
                            "region 2 6-11 t:K", "region 2 12-15 t:K", "region 2 20-23 t:S", "region 2 30-30 t:E",
                            "leave 2 36-38 t:E t:in"}) {
    EXPECT_NE(std::find(filtered.begin(), filtered.end(), event), filtered.end()) << event;
  }
}

// A table parsed again holds the newest stretches of every line, whether the new lists are
// shorter, longer or the old ones are moved together once most of the kept stretches are stale.
TEST(HiliteTextParser, ALineTableParsedAgainHoldsTheNewestStretchesOfEachLine) {
  const auto tables = [](flat_line_regions& store, int32 count) {
    std::vector<std::string> out;
    for (int32 i = 0; i < count; ++i) {
      std::string line;
      for (const LineRegion* r = store.get_line_regions(i); r != nullptr; r = r->next) {
        line += std::to_string(r->start) + "-" + std::to_string(r->end) + ":" + r->region->get_name().c_str() + " ";
      }
      out.push_back(line);
    }
    return out;
  };
  const int32 count = 3000;
  std::vector<const char*> many(count, "\"a\" if {int} \"b\" + i");
  fixture f(c_hrc, "c", many);
  flat_line_regions store;
  f.parser.set_region_handler(&store);
  // Long lists, then short ones (most stretches stale), then long ones again, then a few lines.
  const char* const rounds[] = {"\"a\" if {int} \"b\" + i", "if", "\"x\" + {\"y\"} int \"z\" + i + if", "int"};
  for (std::size_t round = 0; round < 4; ++round) {
    const int32 from = round == 3 ? 10 : 0;
    const int32 num = round == 3 ? 5 : count;
    for (int32 i = from; i < from + num; ++i) f.lines.lines[static_cast<std::size_t>(i)] = rounds[round];
    f.parser.parse(from, num, 0);
    fixture fresh(c_hrc, "c", {});
    fresh.lines.lines = f.lines.lines;
    flat_line_regions expected;
    fresh.parser.set_region_handler(&expected);
    fresh.parser.parse(0, count, 0);
    ASSERT_EQ(tables(store, count), tables(expected, count)) << "round " << round;
    EXPECT_EQ(store.line_count(), count);
  }
}
