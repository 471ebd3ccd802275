// Our own syntax definitions: each file type is chosen by name or first line and colours the
// constructs of its language.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hilite/colouring_engine.h"
#include "hilite/line_region.h"

using namespace hilite;

namespace {

const std::string definitions_catalog = std::string(TEST_DATA_DIR) + "/../../../assets/hilite/catalog.xml";

struct coloured {
  const char* file_name;
  const char* expected_type;
  std::vector<std::string> lines;
  // Text of a stretch and the name of its region; the stretch must cover exactly that text.
  std::vector<std::pair<std::string, std::string>> stretches;
  // A line and a region that must not colour any of it.
  std::vector<std::pair<std::size_t, std::string>> absent = {};
};

struct coloured_stretch {
  std::size_t line;
  std::string text;
  std::string region;
  int32 start;
  int32 end;  // as the store gives it: -1 runs to the end of the line
};

std::vector<coloured_stretch> colour(colouring_engine& engine, file_type* type, const std::vector<std::string>& texts) {
  text_lines source;
  for (const auto& t : texts) source.lines.emplace_back(t.c_str());
  flat_line_regions store;
  std::unique_ptr<text_parser> parser(engine.create_text_parser());
  parser->set_file_type(type);
  parser->set_line_source(&source);
  parser->set_region_handler(&store);
  parser->parse(0, static_cast<int32>(texts.size()), 0);
  std::vector<coloured_stretch> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const LineRegion* r = store.get_line_regions(static_cast<int32>(i)); r != nullptr; r = r->next) {
      const int32 end = r->end < 0 ? static_cast<int32>(texts[i].size()) : r->end;
      out.push_back({i, texts[i].substr(static_cast<std::size_t>(r->start), static_cast<std::size_t>(end - r->start)),
                     r->region->get_name().c_str(), r->start, r->end});
    }
  }
  return out;
}

}  // namespace

TEST(HiliteDefinitions, EachLanguageColoursItsConstructs) {
  const std::vector<coloured> cases = {
      {"data.json", "json",
       {R"({"name": "a\n\q", "n": -1.5e3, "list": [true, null],)", R"( "t": "x"})"},
       {{"\"name\"", "json:Key"}, {":", "json:Symbol"}, {"\\n", "json:Escape"}, {"\\q", "json:Error"}, {"-1.5e3", "json:Number"},
        {"true", "json:Literal"}, {"null", "json:Literal"}, {"[", "json:Open"}, {"]", "json:Close"},
        {"}", "json:Close"}, {"\"x\"", "json:String"}}},
      {"run", "shell",
       {"#!/bin/sh", "if [ -n \"$HOME\" ]; then echo 'it is # here' ${x:-1} # note", "fi; f() { return 3; }"},
       {{"#!/bin/sh", "shell:Comment"}, {"if", "shell:Keyword"}, {"$HOME", "shell:Variable"},
        {"'it is # here'", "shell:String"}, {"${x:-1}", "shell:Variable"}, {"# note", "shell:Comment"},
        {"fi", "shell:Keyword"}, {"return", "shell:Command"}, {"3", "shell:Number"}, {"{", "shell:Open"}}},
      {"src/CMakeLists.txt", "cmake",
       {"#[[ block", "comment ]] add_library(q STATIC \"${X}/a.cpp\") # done", "target_link_libraries(q PUBLIC m)"},
       {{"#[[ block", "cmake:Comment"}, {"comment ]]", "cmake:Comment"}, {"add_library", "cmake:Command"},
        {"STATIC", "cmake:Argument"}, {"${X}", "cmake:Variable"}, {"# done", "cmake:Comment"},
        {"PUBLIC", "cmake:Argument"}, {"(", "cmake:Open"}, {")", "cmake:Close"}}},
      // Brackets of any level, as the CMake language has them: the end repeats the start's "=".
      {"levels.cmake", "cmake",
       {"#[=[ a ]] still", "comment ]=] set(A [==[x]=]y]==] \"a \\\"q\\\" b\")"},
       {{"#[=[ a ]] still", "cmake:Comment"}, {"comment ]=]", "cmake:Comment"}, {"set", "cmake:Command"},
        {"[==[x]=]y]==]", "cmake:String"}, {"\\\"", "cmake:Escape"}}},
      // A closing backtick ends its substitution: the next line is code again.
      {"b.sh", "shell",
       {"a=`id -u`", "echo done # c"},
       {{"`id -u`", "shell:Variable"}, {"done", "shell:Keyword"}, {"# c", "shell:Comment"}},
       {{1, "shell:Variable"}}},
      // Here-documents: an apostrophe in the text opens no string; the opening line goes on as
      // code; quoted words expand nothing; "<<-" ends after tabs; here-strings and shifts in
      // arithmetic open none.
      {"h.sh", "shell",
       {"cat <<EOF | sort # note", "it won't $x", "EOF", "echo 'ok'"},
       {{"<<EOF", "shell:Heredoc"}, {"# note", "shell:Comment"}, {"it won't ", "shell:Heredoc"}, {"$x", "shell:Variable"},
        {"EOF", "shell:Heredoc"}, {"echo", "shell:Command"}, {"'ok'", "shell:String"}},
       {{0, "shell:String"}, {1, "shell:String"}, {3, "shell:Heredoc"}}},
      {"q.sh", "shell",
       {"cat <<'Q' >\"$f\"", "q $x it's", "Q", "cat <<\\E", "$y", "E", "echo 'ok'"},
       {{"<<'Q'", "shell:Heredoc"}, {"$f", "shell:Variable"}, {"q $x it's", "shell:Heredoc"}, {"Q", "shell:Heredoc"},
        {"<<\\E", "shell:Heredoc"}, {"$y", "shell:Heredoc"}, {"'ok'", "shell:String"}},
       {{1, "shell:Variable"}, {4, "shell:Variable"}, {6, "shell:Heredoc"}}},
      {"d.sh", "shell",
       {"if true; then", "\tcat <<-\"END\"", "\tEND here", "\t\tEND", "fi"},
       {{"<<-\"END\"", "shell:Heredoc"}, {"\tEND here", "shell:Heredoc"}, {"\t\tEND", "shell:Heredoc"}, {"fi", "shell:Keyword"}},
       {{4, "shell:Heredoc"}}},
      // Inside a command substitution, and with a quoted word of two words.
      {"c.sh", "shell",
       {"x=$(cat <<EOF", "a'b $y", "EOF", ")", "cat << \"E O\"", "it's", "E O", "echo 'ok'"},
       {{"<<EOF", "shell:Heredoc"}, {"$y", "shell:Variable"}, {")", "shell:Variable"}, {"<< \"E O\"", "shell:Heredoc"},
        {"it's", "shell:Heredoc"}, {"E O", "shell:Heredoc"}, {"'ok'", "shell:String"}},
       {{1, "shell:String"}, {5, "shell:String"}, {7, "shell:Heredoc"}}},
      {"s.sh", "shell",
       {"x=$(cat <<<\"$v\") y=$((1<<2))", "echo 'it'"},
       {{"$v", "shell:Variable"}, {"1", "shell:Number"}, {"'it'", "shell:String"}},
       {{0, "shell:Heredoc"}, {1, "shell:Heredoc"}}},
      {"settings.ini", "ini",
       {"; a comment", "[main section]", "name = \"value\"", "count=12", "enabled = Yes", "# other"},
       {{"; a comment", "ini:Comment"}, {"[main section]", "ini:Section"}, {"name", "ini:Key"},
        {"\"value\"", "ini:String"}, {"count", "ini:Key"}, {"12", "ini:Number"}, {"Yes", "ini:Switch"},
        {"# other", "ini:Comment"}}},
  };
  colouring_engine engine(nullptr, definitions_catalog.c_str());
  HRCParser* hrc = engine.get_hrc_parser();
  for (const coloured& c : cases) {
    SCOPED_TRACE(c.file_name);
    file_type* type = hrc->choose_file_type(c.file_name, c.lines[0].c_str(), 0);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->get_name(), c.expected_type);
    const auto got = colour(engine, type, c.lines);
    for (const auto& expected : c.stretches) {
      bool found = false;
      for (const auto& g : got) found = found || (g.text == expected.first && g.region == expected.second);
      std::string all;
      for (const auto& g : got) all += "[" + g.text + "|" + g.region + "]";
      EXPECT_TRUE(found) << "'" << expected.first << "' as " << expected.second << " in " << all;
    }
    for (const auto& [line, region] : c.absent) {
      for (const auto& g : got) EXPECT_FALSE(g.line == line && g.region == region) << "'" << g.text << "' as " << region;
    }
  }
  // Neither a text file nor a file without a known name becomes CMake or shell.
  EXPECT_EQ(hrc->choose_file_type("notes.txt", "", 0)->get_name(), "text");
  EXPECT_EQ(hrc->choose_file_type("script", "#!/usr/bin/env bash", 0)->get_name(), "shell");
}

namespace {

// Every stretch of a text as "line start end region".
std::vector<std::string> stretches_of(colouring_engine& engine, file_type* type, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const coloured_stretch& c : colour(engine, type, texts))
    out.push_back(std::to_string(c.line) + " " + std::to_string(c.start) + " " + std::to_string(c.end) + " " + c.region);
  return out;
}

}  // namespace

// Long lines, as minified markup and generated files have them: a "<!" followed by a long run of
// name characters, a tag with a long name and no value, long comments and CDATA in XML; long
// words that call nothing and runs of generator expressions and variable references in CMake. Each is coloured as its
// short form is, its stretches moved by the length of the runs.
TEST(HiliteDefinitions, LongLinesColourAsTheirShortForms) {
  colouring_engine engine(nullptr, definitions_catalog.c_str());
  HRCParser* hrc = engine.get_hrc_parser();
  for (const int n : {4, 20000}) {
    SCOPED_TRACE(n);
    const std::string x(static_cast<std::size_t>(n), 'x');
    std::string words;
    std::string references;
    std::string variables;
    for (int i = 0; i < n; ++i) {
      words += "c ";
      references += "$<";
      variables += "${";
    }
    const auto at = [](int line, int start, int end, const char* region) {
      return std::to_string(line) + " " + std::to_string(start) + " " + std::to_string(end) + " " + region;
    };
    const std::vector<std::string> markup = {"<a>",
                                             "<!" + x + "%" + x,
                                             " b=\"1\">t",
                                             "<a " + x,
                                             "yy=\"2\">",
                                             "<!-- " + words + "--><![CDATA[" + x + "]]>&amp;" + x + "=",
                                             "<b " + x + " k=\"v\"/>"};
    const std::vector<std::string> markup_expected = {
        at(0, 0, 3, "xml:Tag"),           at(1, 0, 2 * n + 3, "xml:Directive"),
        at(2, 0, 1, "xml:Directive"),     at(2, 1, 2, "xml:Attribute"),
        at(2, 2, 3, "xml:Directive"),     at(2, 3, 6, "xml:Value"),
        at(2, 6, 7, "xml:Directive"),     at(3, 0, 2, "xml:Tag"),
        at(4, 0, 2, "xml:Attribute"),     at(4, 3, 6, "xml:Value"),
        at(4, 6, 7, "xml:Tag"),           at(5, 0, 2 * n + 8, "xml:Comment"),
        at(5, 2 * n + 8, 3 * n + 20, "xml:Directive"), at(5, 3 * n + 20, 3 * n + 25, "xml:Reference"),
        at(6, 0, 2, "xml:Tag"),           at(6, n + 4, n + 5, "xml:Attribute"),
        at(6, n + 6, n + 9, "xml:Value"), at(6, n + 9, n + 11, "xml:Tag")};
    EXPECT_EQ(stretches_of(engine, hrc->get_file_type("xml"), markup), markup_expected);
    const std::vector<std::string> script = {"set(A " + x + " " + references + "x> ${B})", x + " cc(" + x,
                                             "${C} " + variables};
    const std::vector<std::string> script_expected = {
        at(0, 0, 3, "cmake:Command"),          at(0, 3, 4, "cmake:Open"),
        at(0, n + 7, 3 * n + 9, "cmake:Variable"), at(0, 3 * n + 10, 3 * n + 14, "cmake:Variable"),
        at(0, 3 * n + 14, 3 * n + 15, "cmake:Close"), at(1, n + 1, n + 3, "cmake:Command"),
        at(1, n + 3, n + 4, "cmake:Open"),        at(2, 0, 4, "cmake:Variable")};
    EXPECT_EQ(stretches_of(engine, hrc->get_file_type("cmake"), script), script_expected);
  }
}
