// Colour schemes: reading HRD texts, lookups along the parent chain, and the engine's sets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "hilite/colouring_engine.h"
#include "hilite/exception.h"
#include "hilite/html_writer.h"
#include "hilite/region_mapper.h"

using namespace hilite;

// The decimal 255 sets a colour, while "#00ff00" leaves its define in place with fore_set false
// and fore 0. Looking up a region falls back on its parents: c:Keyword has no define of its own,
// so it answers with the very object held for def:Keyword.
TEST(HiliteRegionMapper, ColoursReadAsDecimalAndParentsAnswerForChildren) {
  StyledHRDMapper mapper;
  mapper.load_region_mappings(R"(<hrd>
      <assign name="def:Keyword" fore="16711680" style="1"/>
      <assign name="def:Bad" fore="#00ff00"/>
      <assign name="" fore="1"/>
      <assign name="def:Keyword" fore="255" style="3"/>
    </hrd>)");
  const auto* keyword = dynamic_cast<const StyledRegion*>(mapper.get_region_define("def:Keyword"));
  ASSERT_NE(keyword, nullptr);
  EXPECT_EQ(keyword->fore, 255);  // the later assign wins
  EXPECT_EQ(keyword->style, 3);
  EXPECT_FALSE(keyword->back_set);
  const auto* bad = dynamic_cast<const StyledRegion*>(mapper.get_region_define("def:Bad"));
  EXPECT_FALSE(bad->fore_set);
  EXPECT_EQ(bad->fore, 0);

  region root("def:Keyword", nullptr, nullptr, 0);
  region child("c:Keyword", nullptr, &root, 7);
  // Both lookups must come before the replacement below: they put an answer in the cache for the
  // child, so the later check can tell a refreshed answer from a stale one.
  EXPECT_EQ(mapper.get_region_define(&child), keyword);
  EXPECT_EQ(mapper.get_region_define(&root), keyword);
  // Replacing a define reaches the answers cached for its descendants.
  const StyledRegion green(true, false, 0x00FF00, 0, 0);
  mapper.set_region_define("def:Keyword", &green);
  EXPECT_EQ(dynamic_cast<const StyledRegion*>(mapper.get_region_define(&child))->fore, 0x00FF00);
  // The text is well-formed XML, but its root element is not hrd, and that alone makes the load
  // throw.
  EXPECT_THROW(mapper.load_region_mappings("<nothrd/>"), hilite::exception);
}

TEST(HiliteRegionMapper, TextMapperKeepsItsTextsAndSavesItsHeader) {
  TextHRDMapper mapper;
  mapper.load_region_mappings(R"(<hrd><assign name="def:Comment" stext="/*" etext="*/"/></hrd>)");
  const auto* comment = dynamic_cast<const TextRegion*>(mapper.get_region_define("def:Comment"));
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->start_text, "/*");
  EXPECT_TRUE(comment->start_back.is_empty());
  // Only the length is compared, so any edit to the saved text that changes its size must change
  // this number too.
  EXPECT_EQ(mapper.save_region_mappings().get_length(), 110);
}

TEST(HiliteRegionMapper, ATextSchemeIsFoundBesideItsCatalogueWhereverTheProgramRuns) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("hilite_text_scheme_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "hrd");
  const std::string catalog_root = std::string(TEST_DATA_DIR) + "/../../../assets/hilite/";
  // The hrc location starts from TEST_DATA_DIR, but the hrd location is relative and must resolve
  // against the catalogue's own folder. The stream is a temporary, so the file is flushed and
  // closed at the end of this statement, before the engine reads it.
  std::ofstream(folder / "catalog.xml")
      << "<catalog><hrc-sets><location link='" << catalog_root << "hrc/prototypes.hrc'/></hrc-sets><hrd-sets>"
         "<hrd class='text' name='plain'><location link='hrd/plain.hrd'/></hrd></hrd-sets></catalog>";
  std::ofstream(folder / "hrd" / "plain.hrd") << R"(<hrd><assign name="def:Comment" stext="[" etext="]"/></hrd>)";
  colouring_engine engine(nullptr, (folder / "catalog.xml").c_str());
  // The caller owns the mapper that the engine creates, hence the unique_ptr.
  std::unique_ptr<RegionMapperImpl> plain(engine.create_text_mapper("plain"));
  const auto* comment = dynamic_cast<const TextRegion*>(plain->get_region_define("def:Comment"));
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->start_text, "[");
  std::filesystem::remove_all(folder);
}

TEST(HiliteRegionMapper, EngineSetsChooseByNameEnvironmentAndDefault) {
  const std::string catalog = std::string(TEST_DATA_DIR) + "/../../../assets/hilite/catalog.xml";
  colouring_engine engine(nullptr, catalog.c_str());
  std::unique_ptr<RegionMapperImpl> dark(engine.create_styled_mapper("rgb", "dark"));
  const auto* text = dynamic_cast<const StyledRegion*>(dark->get_region_define("def:Text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->back, 0x1e1e1e);
  ::setenv("HILITE_HRD", "dark", 1);
  // With an empty name, HILITE_HRD picks the scheme. The choice is made at creation: the variable
  // is gone again before the background is checked, and it must be gone before the next mapper is
  // created.
  std::unique_ptr<RegionMapperImpl> chosen(engine.create_styled_mapper("", ""));
  ::unsetenv("HILITE_HRD");
  EXPECT_EQ(dynamic_cast<const StyledRegion*>(chosen->get_region_define("def:Text"))->back, 0x1e1e1e);
  // With no name and no variable the default scheme applies, told apart by its white background.
  std::unique_ptr<RegionMapperImpl> fallback(engine.create_styled_mapper(nullptr, nullptr));
  EXPECT_EQ(dynamic_cast<const StyledRegion*>(fallback->get_region_define("def:Text"))->back, 0xffffff);
  // An unknown name throws instead of falling back to the default, and a text mapper has no
  // default even for an empty name.
  EXPECT_THROW(engine.create_styled_mapper("rgb", "neon"), ParserFactoryException);
  EXPECT_THROW(engine.create_text_mapper(""), ParserFactoryException);

  // A coloured line through the mapper: the keyword gets the scheme's colour and bold.
  std::unique_ptr<text_parser> parser(engine.create_text_parser());
  text_lines lines;
  lines.lines.emplace_back("int x;");
  flat_line_regions store;
  // The store gets a plain pointer while fallback keeps ownership, so the mapper has to outlive
  // its use here.
  store.set_region_mapper(fallback.get());
  parser->set_file_type(engine.get_hrc_parser()->get_file_type("cpp"));
  parser->set_line_source(&lines);
  parser->set_region_handler(&store);
  parser->parse(0, 1, 0);
  html_string_writer out;
  write_styled_html_line(out, {}, lines.lines[0], store.get_line_regions(0));
  // The keyword covers bytes 0-3 and gets the only span; " x;" has no styled region and is written
  // as it stands. The comparison is exact, down to the space before the closing quote.
  EXPECT_EQ(out.out, "<span style='color:#267f99; font-weight:bold; '>int</span> x;");
}
