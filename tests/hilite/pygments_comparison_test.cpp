// The project's own sources coloured end to end: the HTML pages are well-formed, and comments,
// strings and keywords cover the same bytes as an independent lexer (pygments) finds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hilite/colouring_engine.h"
#include "hilite/html_writer.h"
#include "hilite/line_region.h"

using namespace hilite;

namespace {

const std::string comparison_root = std::string(TEST_DATA_DIR) + "/../../..";
const char* const python = "/usr/bin/python3";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = ::pclose(pipe);
  return out;
}

bool have_pygments() {
  int status = -1;
  run(std::string(python) + " -c 'import pygments' 2>/dev/null", &status);
  return status == 0;
}

// One class per byte: 0 none, 1 comment, 2 string, 3 keyword.
using byte_classes = std::vector<char>;

byte_classes ours(colouring_engine& engine, const std::string& text) {
  const region* comment = engine.get_hrc_parser()->get_region_by_name("def:Comment");
  const region* str = engine.get_hrc_parser()->get_region_by_name("def:String");
  const region* escape = engine.get_hrc_parser()->get_region_by_name("def:Escape");
  const region* keyword = engine.get_hrc_parser()->get_region_by_name("def:Keyword");
  text_lines source;
  std::vector<std::size_t> line_starts;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    line_starts.push_back(at);
    source.lines.emplace_back(text.c_str() + at, static_cast<strsize>(end - at));
    at = end + 1;
  }
  flat_line_regions store;
  std::unique_ptr<text_parser> parser(engine.create_text_parser());
  parser->set_file_type(engine.get_hrc_parser()->get_file_type("cpp"));
  parser->set_line_source(&source);
  parser->set_region_handler(&store);
  parser->parse(0, static_cast<int32>(source.lines.size()), 0);
  byte_classes out(text.size(), 0);
  for (std::size_t i = 0; i < source.lines.size(); ++i) {
    for (const LineRegion* r = store.get_line_regions(static_cast<int32>(i)); r != nullptr; r = r->next) {
      char kind = 0;
      if (r->region->descends_from(comment)) kind = 1;
      // Escapes lie inside strings and characters; pygments counts them as strings too.
      else if (r->region->descends_from(str) || r->region->descends_from(escape)) kind = 2;
      else if (r->region->descends_from(keyword)) kind = 3;
      const int32 end = r->end < 0 ? static_cast<int32>(source.lines[i].get_length()) : r->end;
      for (int32 b = r->start; b < end; ++b) out[line_starts[i] + static_cast<std::size_t>(b)] = kind;
    }
  }
  return out;
}

byte_classes theirs(const std::string& path, std::size_t size) {
  int status = -1;
  const std::string listing =
      run(std::string(python) + " " + comparison_root + "/tools/hilite_pygments_ranges.py " + path, &status);
  EXPECT_EQ(status, 0);
  byte_classes out(size, 0);
  std::istringstream in(listing);
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
  while (in >> kind >> start >> end) {
    const char k = kind == "comment" ? 1 : kind == "string" ? 2 : 3;
    for (std::size_t b = start; b < end && b < size; ++b) out[b] = k;
  }
  return out;
}

}  // namespace

TEST(HiliteEndToEnd, OwnSourcesGiveWellFormedPagesAndAgreeWithPygments) {
  if (!have_pygments()) GTEST_SKIP() << "python3-pygments is not installed (scripts/setup)";
  const std::vector<std::string> files = {"src/hilite/region.h", "src/hilite/line_region.cpp", "src/hilite/base_editor.cpp",
                                          "src/hilite/text_parser.cpp", "tests/hilite/definitions_test.cpp"};
  colouring_engine engine(nullptr, (comparison_root + "/assets/hilite/catalog.xml").c_str());
  std::string pages;
  const char* const names[] = {"", "comment", "string", "keyword"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string path = comparison_root + "/" + file;
    const std::string text = slurp(path);
    ASSERT_FALSE(text.empty());

    std::vector<string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) lines.emplace_back(line.c_str());
    std::unique_ptr<text_parser> parser(engine.create_text_parser());
    const std::string page = write_html_document(engine.get_hrc_parser(), parser.get(), lines, file.c_str()).c_str();
    const std::string page_path = ::testing::TempDir() + "hilite_page_" + std::to_string(pages.size()) + ".html";
    std::ofstream(page_path, std::ios::binary) << page;
    pages += " " + page_path;

    byte_classes a = ours(engine, text);
    byte_classes b = theirs(path, text.size());
    // Preprocessor lines are directives here and comments to pygments: neither side counts them.
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::size_t first = text.find_first_not_of(" \t", at);
      if (first < end && text[first] == '#') {
        for (std::size_t i = at; i < end; ++i) a[i] = b[i] = 0;
      }
      at = end + 1;
    }
    for (char k = 1; k <= 3; ++k) {
      std::size_t both = 0;
      std::size_t either = 0;
      std::string example;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (a[i] == k || b[i] == k) ++either;
        if (a[i] == k && b[i] == k) ++both;
        if ((a[i] == k) != (b[i] == k) && example.empty() && text[i] != ' ' && text[i] != '\n') {
          const std::size_t from = text.rfind('\n', i) == std::string::npos ? 0 : text.rfind('\n', i) + 1;
          example = (a[i] == k ? "ours only: " : "pygments only: ") + text.substr(from, text.find('\n', i) - from);
        }
      }
      const double agreement = either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
      std::printf("%-36s %-8s agreement %.4f (%zu of %zu bytes)%s%s\n", file.c_str(), names[static_cast<int>(k)],
                  agreement, both, either, example.empty() ? "" : "; first difference in: ", example.c_str());
      // Keywords differ where the formats do: pygments also takes words such as "override" as names.
      EXPECT_GE(agreement, k == 3 ? 0.85 : 0.95) << names[static_cast<int>(k)];
    }
  }
  int status = -1;
  const std::string faults = run(std::string(python) + " " + comparison_root + "/tools/hilite_html_check.py" + pages, &status);
  EXPECT_EQ(status, 0) << faults;
}
