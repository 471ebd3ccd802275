// The colouring engine as the system hands it out: catalogue, our own definitions, HTML pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "hilite/colouring_engine.h"
#include "hilite/exception.h"
#include "hilite/html_writer.h"
#include "hilite/line_region.h"
#include "quelm/application.h"

using namespace hilite;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<string> split_lines(const std::string& text) {
  std::vector<string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.emplace_back(line.c_str());
  return lines;
}

const std::string catalog = std::string(TEST_DATA_DIR) + "/../../../assets/hilite/catalog.xml";

std::string temp_file(const char* name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace

TEST(HiliteEngine, TheSystemsParserFactoryMakesTheEngineFromTheCatalogue) {
  ::setenv(colouring_engine::catalog_variable, catalog.c_str(), 1);
  quelm::system system;
  smart_pointer<Parser> made(system.get_parser_factory()->create_parser(colouring_engine::language));
  ::unsetenv(colouring_engine::catalog_variable);
  auto* engine = dynamic_cast<colouring_engine*>(made.get());
  ASSERT_NE(engine, nullptr);
  HRCParser* hrc = engine->get_hrc_parser();
  EXPECT_EQ(engine->get_hrc_parser(), hrc);
  ASSERT_NE(hrc->get_file_type("cpp"), nullptr);
  EXPECT_EQ(hrc->choose_file_type("main.cpp", "", 0), hrc->get_file_type("cpp"));
  EXPECT_EQ(hrc->choose_file_type("page.html", "", 0), hrc->get_file_type("xml"));
  EXPECT_EQ(hrc->choose_file_type("README", "just words", 0), hrc->get_file_type("text"));

  std::unique_ptr<text_parser> parser(engine->create_text_parser());
  const std::string source = read_file(std::string(TEST_DATA_DIR) + "/sample.cpp.txt");
  const string page = write_html_document(hrc, parser.get(), split_lines(source), "sample.cpp");
  const std::string expected = read_file(std::string(TEST_DATA_DIR) + "/sample.cpp.html");
  EXPECT_EQ(std::string(page.c_str()), expected);
}

TEST(HiliteEngine, XmlDefinitionColoursTagsAttributesAndComments) {
  colouring_engine engine(nullptr, catalog.c_str());
  std::unique_ptr<text_parser> parser(engine.create_text_parser());
  const string page = write_html_document(engine.get_hrc_parser(), parser.get(),
                                          {string("<a href=\"x&amp;y\"><!-- c --></a>")}, "t.xml");
  const std::string html = page.c_str();
  EXPECT_NE(html.find("<span class='xml-Tag def-Tag'>&lt;a</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class='xml-Attribute def-Attribute'>href</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class='xml-Reference def-Escape'>&amp;amp;</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class='xml-Comment def-Comment'>&lt;!-- c --&gt;</span>"), std::string::npos) << html;
}

TEST(HiliteEngine, CatalogueStructureAndColourSchemeSets) {
  EXPECT_THROW(colouring_engine(nullptr, temp_file("bad_catalog.xml", "<other/>").c_str()), ParserFactoryException);
  EXPECT_THROW(colouring_engine(nullptr, "/nonexistent/catalog.xml"), ParserFactoryException);
  const std::string path = temp_file("hrd_catalog.xml", R"(<catalog>
    <hrd-sets>
      <hrd class="rgb" name="x" description="first"><location link="a.hrd"/></hrd>
      <hrd name="nameless-class"><location link="z.hrd"/></hrd>
      <hrd class="rgb" name="x" description="second"><location link="b.hrd"/></hrd>
    </hrd-sets>
    <hrc-sets><location link="missing.hrc"/></hrc-sets>
  </catalog>)");
  colouring_engine engine(nullptr, path.c_str());
  EXPECT_EQ(engine.get_hrd_description("rgb", "x"), "second");
  const std::vector<string>* links = engine.get_hrd_locations("rgb", "x");
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[1], "b.hrd");
  EXPECT_EQ(engine.get_hrd_locations("", "nameless-class"), nullptr);
  // A location that cannot be read is skipped.
  EXPECT_EQ(engine.get_hrc_parser()->enumerate_file_types(0), nullptr);
}

TEST(HiliteEngine, AMegabyteMinifiedLineColoursInOnePass) {
  colouring_engine engine(nullptr, catalog.c_str());
  std::string minified;
  while (minified.size() < (1u << 20)) minified += "if(a[i]==\"x\\\"y\"){f(0x1f,'c');/*c*/}";
  std::unique_ptr<text_parser> parser(engine.create_text_parser());
  text_lines lines;
  lines.lines.emplace_back(minified.c_str(), static_cast<strsize>(minified.size()));
  flat_line_regions store;
  parser->set_file_type(engine.get_hrc_parser()->get_file_type("cpp"));
  parser->set_line_source(&lines);
  parser->set_region_handler(&store);
  EXPECT_EQ(parser->parse(0, 1, 2), 0);
  int32 stretches = 0;
  for (const LineRegion* r = store.get_line_regions(0); r != nullptr; r = r->next) ++stretches;
  EXPECT_GT(stretches, 100000);
}
