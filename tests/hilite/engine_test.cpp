// The colouring engine as the system hands it out: catalogue, our own definitions, HTML pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "hilite/base_editor.h"
#include "hilite/colouring_engine.h"
#include "hilite/error_handler.h"
#include "hilite/exception.h"
#include "hilite/html_writer.h"
#include "hilite/line_region.h"
#include "quelm/application.h"
#include "tests/support/planted_fifo.h"

using namespace hilite;

namespace {

// Binary mode keeps the bytes as they are, so comparing with an expected page also covers the line
// ends. A file that cannot be opened gives an empty text, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// getline takes a final newline as the end of the last line, so two lines that both end in a
// newline give two entries and not three. A carriage return would stay in its line.
std::vector<string> split_lines(const std::string& text) {
  std::vector<string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.emplace_back(line.c_str());
  return lines;
}

const std::string catalog = std::string(TEST_DATA_DIR) + "/../../../assets/hilite/catalog.xml";

// TempDir() ends in a separator, so the name is appended as it is. The stream is a temporary and
// closes at the end of its statement, so the file is complete when the path is returned. A file of
// the same name is overwritten.
std::string temp_file(const char* name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace

TEST(HiliteEngine, TheSystemsParserFactoryMakesTheEngineFromTheCatalogue) {
  ::setenv(colouring_engine::catalog_variable, catalog.c_str(), 1);
  quelm::system system;
  // The engine takes its catalogue path from the variable while it is being made, so the variable
  // can go as soon as this returns and does not reach later tests.
  smart_pointer<Parser> made(system.get_parser_factory()->get_parser(colouring_engine::language));
  ::unsetenv(colouring_engine::catalog_variable);
  auto* engine = dynamic_cast<colouring_engine*>(made.get());
  ASSERT_NE(engine, nullptr);
  HRCParser* hrc = engine->get_hrc_parser();
  // The engine keeps one HRC parser, which is why file types can be compared by address below.
  EXPECT_EQ(engine->get_hrc_parser(), hrc);
  ASSERT_NE(hrc->get_file_type("cpp"), nullptr);
  EXPECT_EQ(hrc->choose_file_type("main.cpp", "", 0), hrc->get_file_type("cpp"));
  EXPECT_EQ(hrc->choose_file_type("page.html", "", 0), hrc->get_file_type("xml"));
  // Neither the name nor the first line matches a more specific type, so the choice falls back to
  // text.
  EXPECT_EQ(hrc->choose_file_type("README", "just words", 0), hrc->get_file_type("text"));

  // The caller owns the text parser. It is declared after made and so is destroyed before the
  // engine it came from.
  std::unique_ptr<text_parser> parser(engine->create_text_parser());
  const std::string source = read_file(std::string(TEST_DATA_DIR) + "/sample.cpp.txt");
  const string page = write_html_document(hrc, parser.get(), split_lines(source), "sample.cpp");
  const std::string expected = read_file(std::string(TEST_DATA_DIR) + "/sample.cpp.html");
  // The whole page is compared, so an intended change to the C++ definitions or to the page writer
  // needs sample.cpp.html renewed with it.
  EXPECT_EQ(std::string(page.c_str()), expected);
}

TEST(HiliteEngine, XmlDefinitionColoursTagsAttributesAndComments) {
  colouring_engine engine(nullptr, catalog.c_str());
  std::unique_ptr<text_parser> parser(engine.create_text_parser());
  const string page = write_html_document(engine.get_hrc_parser(), parser.get(),
                                          {string("<a href=\"x&amp;y\"><!-- c --></a>")}, "t.xml");
  const std::string html = page.c_str();
  // The class attribute lists the region and then the general one it derives from, with a hyphen
  // in place of the colon in their names.
  EXPECT_NE(html.find("<span class='xml-Tag def-Tag'>&lt;a</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class='xml-Attribute def-Attribute'>href</span>"), std::string::npos) << html;
  // The source already holds an escaped ampersand. The writer escapes that ampersand once more, so
  // a browser shows the source as it was written.
  EXPECT_NE(html.find("<span class='xml-Reference def-Escape'>&amp;amp;</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class='xml-Comment def-Comment'>&lt;!-- c --&gt;</span>"), std::string::npos) << html;
}

TEST(HiliteEngine, CatalogueStructureAndColourSchemeSets) {
  // A wrong root element and a file that cannot be read both throw from the constructor, so no
  // half-made engine is left behind.
  EXPECT_THROW(colouring_engine(nullptr, temp_file("bad_catalog.xml", "<other/>").c_str()), ParserFactoryException);
  EXPECT_THROW(colouring_engine(nullptr, "/nonexistent/catalog.xml"), ParserFactoryException);
  // Two entries share a class and a name, one has no class, and the one definition file is
  // missing. The test creates none of the linked colour scheme files, since the checks ask just
  // for what the catalogue records.
  const std::string path = temp_file("hrd_catalog.xml", R"(<catalog>
    <hrd-sets>
      <hrd class="rgb" name="x" description="first"><location link="a.hrd"/></hrd>
      <hrd name="nameless-class"><location link="z.hrd"/></hrd>
      <hrd class="rgb" name="x" description="second"><location link="b.hrd"/></hrd>
    </hrd-sets>
    <hrc-sets><location link="missing.hrc"/></hrc-sets>
  </catalog>)");
  colouring_engine engine(nullptr, path.c_str());
  // For a repeated entry the later description replaces the earlier one, while the locations add
  // up in catalogue order: a.hrd, then b.hrd.
  EXPECT_EQ(engine.get_hrd_description("rgb", "x"), "second");
  const std::vector<string>* links = engine.get_hrd_locations("rgb", "x");
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[1], "b.hrd");
  // The entry without a class is dropped, so asking with an empty class does not find it either.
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
  // The text is built from whole copies of one piece, so its strings, brackets and comments are
  // all closed, and it has no line break.
  lines.lines.emplace_back(minified.c_str(), static_cast<strsize>(minified.size()));
  flat_line_regions store;
  parser->set_file_type(engine.get_hrc_parser()->get_file_type("cpp"));
  parser->set_line_source(&lines);
  parser->set_region_handler(&store);
  EXPECT_EQ(parser->parse(0, 1, 2), 0);
  int32 stretches = 0;
  for (const LineRegion* r = store.get_line_regions(0); r != nullptr; r = r->next) ++stretches;
  // A copy of the piece has 35 characters, so 29,960 copies fill the megabyte. More than 100,000
  // stretches means over three for each copy on average.
  EXPECT_GT(stretches, 100000);
}

namespace {

// A private configuration folder for the test: the built-in archive's copy lands there.
struct fresh_install {
  // The process number keeps test programs that run side by side out of each other's folder.
  std::string folder = ::testing::TempDir() + "hilite_fresh_" + std::to_string(::getpid());
  std::string saved_config;
  bool had_config = false;
  // Declare this before the system or engine that is to use the folder, so that it is destroyed
  // after them. With the catalogue variable unset, the engine turns to the built-in archive.
  fresh_install() {
    if (const char* c = std::getenv("XDG_CONFIG_HOME")) {
      // Kept apart from the value because a variable that is empty differs from one that is not
      // set, and the destructor puts back whichever it was.
      had_config = true;
      // The text is copied, since the setenv below may make the pointer from getenv invalid.
      saved_config = c;
    }
    // Files left by an earlier run with the same process number could pass for a fresh cached
    // copy.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::unsetenv(colouring_engine::catalog_variable);
  }
  // The configuration folder's variable is restored, but the catalogue variable stays unset.
  ~fresh_install() {
    if (had_config) {
      ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(folder);
  }
};

}  // namespace

TEST(HiliteEngine, AnEditorMadeThroughTheSystemWithNoVariableSetColoursFromTheBuiltInCatalogue) {
  fresh_install install;
  quelm::system system;
  text_lines source;
  source.lines = {string("int x = 0b1010; // note")};
  base_editor first(&system, &source);
  ASSERT_NE(first.choose_file_type(string("main.cpp")), nullptr);
  EXPECT_EQ(first.get_file_type()->get_name(), "cpp");
  first.set_line_count(1);
  auto* engine = dynamic_cast<colouring_engine*>(system.get_parser_factory()->get_parser(colouring_engine::language));
  ASSERT_NE(engine, nullptr);
  const region* comment_region = engine->get_hrc_parser()->get_region_by_name("def:Comment");
  ASSERT_NE(comment_region, nullptr);
  const LineRegion* regions = first.get_line_regions(0);
  ASSERT_NE(regions, nullptr);
  bool comment = false;
  for (const LineRegion* r = regions; r != nullptr; r = r->next) {
    // The comment starts at column 16: eight characters up to the number, six for the number, then
    // the semicolon and a space. descends_from also accepts a language's own region derived from
    // def:Comment.
    comment = comment || (r->start == 16 && r->region != nullptr && r->region->descends_from(comment_region));
  }
  EXPECT_TRUE(comment);

  // One engine for the system: a second editor reads no catalogue and shares its HRC parser.
  base_editor second(&system, &source);
  EXPECT_EQ(system.get_parser_factory()->get_parser(colouring_engine::language), engine);
  EXPECT_EQ(second.set_file_type("cpp"), first.get_file_type());
  const std::string catalogue = engine->get_catalog_path().c_str();
  // rfind with position 0 can match at the start alone, so this tests for a prefix: the copy lies
  // in the test's own folder and not in the user's.
  EXPECT_EQ(catalogue.rfind(install.folder, 0), 0u) << catalogue;
  EXPECT_TRUE(catalogue.ends_with(".zip:catalog.xml")) << catalogue;
}

// A FIFO where the catalogue or the cached copy of the built-in archive should be is refused at
// once on each road to it: read without an application, through the system's file service, and as
// the cached copy, which is then written again as a regular file.
TEST(HiliteEngine, AFifoInTheCataloguesPlaceIsRefusedAtOnce) {
  fresh_install install;
  {
    test_support::planted_fifo named(install.folder + "/catalog.xml");
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
    // here instead of throwing.
    EXPECT_THROW(colouring_engine(nullptr, named.path().c_str()), ParserFactoryException);
    ::setenv(colouring_engine::catalog_variable, named.path().c_str(), 1);
    {
      quelm::system system;
      // Through the factory the same failure comes back as null, where the constructor throws.
      EXPECT_EQ(system.get_parser_factory()->get_parser(colouring_engine::language), nullptr);
    }
    ::unsetenv(colouring_engine::catalog_variable);
    EXPECT_FALSE(named.released());
  }
  const std::string archive_catalogue = colouring_engine::builtin_catalog_path().c_str();
  // Cuts the 12 characters of the entry's name with its colon, which leaves the path of the zip
  // file on disk. The call above has already put the cached copy there.
  const std::string cached = archive_catalogue.substr(0, archive_catalogue.size() - std::strlen(":catalog.xml"));
  // Taken while the cached copy is whole, to compare with the one written again below.
  const auto size = std::filesystem::file_size(cached);
  {
    test_support::planted_fifo fifo(cached);
    // Asking for the path again is what puts a regular file in the FIFO's place; the path itself
    // must not change.
    EXPECT_EQ(std::string(colouring_engine::builtin_catalog_path().c_str()), archive_catalogue);
    EXPECT_FALSE(fifo.released());
    EXPECT_TRUE(std::filesystem::is_regular_file(cached));
    EXPECT_EQ(std::filesystem::file_size(cached), size);
  }
}

TEST(HiliteEngine, AFolderInsideAZipArchiveLoadsEveryFileInIt) {
  fresh_install install;
  const std::string archive_catalogue = colouring_engine::builtin_catalog_path().c_str();
  ASSERT_FALSE(archive_catalogue.empty());
  const std::string archive = archive_catalogue.substr(0, archive_catalogue.size() - std::strlen(":catalog.xml"));
  // The link names the archive, a colon and the folder hrc inside it, with no single file given.
  const std::string path = temp_file("zip_folder_catalog.xml", "<catalog><hrc-sets><location link=\"" + archive +
                                                                   ":hrc\"/></hrc-sets></catalog>");
  colouring_engine engine(nullptr, path.c_str());
  HRCParser* hrc = engine.get_hrc_parser();
  // The types are checked by name, and a failure prints the name, so it tells which definition did
  // not load.
  for (const char* name : {"cpp", "cmake", "json", "shell", "xml", "text"}) {
    EXPECT_NE(hrc->get_file_type(name), nullptr) << name;
  }
}

TEST(HiliteEngine, TheLogLocationNamesTheTraceFile) {
  const std::string trace = ::testing::TempDir() + "hilite_trace_" + std::to_string(::getpid()) + ".log";
  // Lines left in an old trace file could satisfy the checks below.
  std::filesystem::remove(trace);
  // There is one step in between: log-location names this file, and the text in it names the trace
  // file. The newline at its end must not become part of that path.
  const std::string named = temp_file("hilite_log_name.txt", trace + "\n");
  // This catalogue lies in the temporary folder, so its link to the definitions is made absolute.
  const std::string path = temp_file("log_catalog.xml", "<catalog><hrc-sets log-location=\"" + named +
                                                            "\"><location link=\"" +
                                                            std::filesystem::absolute(catalog).parent_path().string() +
                                                            "/hrc/prototypes.hrc\"/></hrc-sets></catalog>");
  colouring_engine engine(nullptr, path.c_str());
  ASSERT_NE(engine.get_hrc_parser()->get_file_type("json"), nullptr);
  // The engine is still alive here, so its trace lines must reach the file as they are logged and
  // not when the engine ends.
  const std::string written = read_file(trace);
  EXPECT_NE(written.find("[TRACE][ParserFactory] catalogue " + path), std::string::npos) << written;
  EXPECT_NE(written.find("[TRACE][ParserFactory] loaded "), std::string::npos) << written;
  // The file that names the trace is read but gets no trace lines itself.
  EXPECT_EQ(read_file(named), trace + "\n");
}

// Until a trace file is named the engine writes none, also when a definition fails to load: no
// file appears in the working folder, the home folder or the configuration, data, cache and
// state folders under it. A fresh process, so that no earlier test has named a file.
TEST(HiliteEngine, WithNoTraceFileNamedAFailingLoadWritesNoFileAnywhere) {
  // In this style the child runs the test program anew instead of going on from a fork, which
  // gives the fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 for no file written, 1 for at least one, 2 if the
  // working folder cannot be entered, 3 if the good definition did not load beside the broken one.
  EXPECT_EXIT(
      {
        namespace fs = std::filesystem;
        const fs::path root = fs::path(::testing::TempDir()) / ("hilite_no_trace_" + std::to_string(::getpid()));
        fs::remove_all(root);
        const std::string definitions = fs::absolute(catalog).parent_path().string() + "/hrc/prototypes.hrc";
        for (const char* d : {"home", "work", "defs"}) fs::create_directories(root / d);
        ::setenv("HOME", (root / "home").c_str(), 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) ::unsetenv(v);
        if (::chdir((root / "work").c_str()) != 0) std::_Exit(2);
        std::ofstream(root / "defs" / "broken.hrc") << "<hrc><type name=\"b\"><scheme";
        const fs::path catalogue = root / "defs" / "catalog.xml";
        std::ofstream(catalogue) << "<catalog><hrc-sets><location link=\"broken.hrc\"/><location link=\"missing.hrc\"/>"
                                    "<location link=\"" + definitions + "\"/></hrc-sets></catalog>";
        {
          colouring_engine engine(nullptr, catalogue.c_str());
          if (engine.get_hrc_parser()->get_file_type("json") == nullptr) std::_Exit(3);
          hilite_log_error("test", "an error with nowhere to go");
        }
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
          if (!e.is_regular_file()) continue;
          const std::string name = e.path().filename().string();
          // These two are the test's own input under the same root. A regular file of another name
          // counts as written by the engine.
          if (name == "broken.hrc" || name == "catalog.xml") continue;
          // The path goes to standard error so that the parent's failure message can show which
          // file appeared.
          std::fprintf(stderr, "written: %s\n", e.path().c_str());
          ++files;
        }
        fs::remove_all(root);
        std::_Exit(files == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The flag is global, so it is set back for the death tests that follow in this program.
  GTEST_FLAG_SET(death_test_style, "fast");
}

namespace {

// hilite_log_console takes a va_list, so this wrapper gathers the arguments for it. They are read
// as the format says, so their types must match it, and va_end comes after the call that uses
// them.
void console_line(int level, const char* component, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  hilite_log_console(level, component, format, arguments);
  va_end(arguments);
}

}  // namespace

// The console form writes the trace file's line to standard output, named or not.
TEST(HiliteEngine, TheConsoleTraceWritesTheTraceLineToStandardOutput) {
  ::testing::internal::CaptureStdout();
  console_line(trace_warn, "ParserFactory", "skipped %s: %d", "a.hrc", 7);
  // A null component is printed as empty brackets, and a format without arguments goes out as it
  // is; both lines get their newline from the logger.
  console_line(trace_error, nullptr, "plain");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[WARN][ParserFactory] skipped a.hrc: 7\n[ERROR][] plain\n");
}
