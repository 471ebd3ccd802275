// The project's own sources coloured end to end: the HTML pages are well-formed, and comments,
// strings and keywords cover the same bytes as an independent lexer (pygments) finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hilite/base_editor.h"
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

// One class per byte: 0 none, then the classes below.
using byte_classes = std::vector<char>;
const char* const class_names[] = {"", "comment", "string", "keyword", "number", "tag", "ignore", "attribute"};
constexpr char class_count = 8;
constexpr char ignored = 6;

char class_of(const std::string& name) {
  for (char k = 1; k < class_count; ++k) {
    if (name == class_names[static_cast<int>(k)]) return k;
  }
  return 0;
}

// How one language's regions fall into the classes, and how closely each class must agree.
struct language_case {
  const char* language;   // the tool's name
  const char* file_type;  // ours
  std::vector<std::string> files;
  std::map<char, std::vector<const char*>> regions;
  std::map<char, double> agreement;
  // Our regions whose bytes neither side is judged on, where the formats divide a text otherwise
  // (a variable inside a quoted argument, a command name).
  std::vector<const char*> ignored_regions = {};
};

// Through the editor front end and its compact store of regions, as an editor paints them.
byte_classes ours(colouring_engine& engine, const language_case& c, const std::string& text) {
  std::vector<std::pair<char, const region*>> kinds;
  for (const auto& [kind, names] : c.regions) {
    for (const char* name : names) kinds.emplace_back(kind, engine.get_hrc_parser()->get_region_by_name(name));
  }
  for (const char* name : c.ignored_regions) kinds.emplace_back(ignored, engine.get_hrc_parser()->get_region_by_name(name));
  text_lines source;
  std::vector<std::size_t> line_starts;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    line_starts.push_back(at);
    source.lines.emplace_back(text.c_str() + at, static_cast<strsize>(end - at));
    at = end + 1;
  }
  const auto count = static_cast<int32>(source.lines.size());
  base_editor editor(&engine, &source);
  editor.set_regions_compact(true);
  EXPECT_NE(editor.set_file_type(c.file_type), nullptr) << c.file_type;
  editor.set_line_count(count);
  editor.set_visible_range(0, count);
  byte_classes out(text.size(), 0);
  for (int32 i = 0; i < count; ++i) {
    for (const LineRegion* r = editor.get_line_regions(i); r != nullptr; r = r->next) {
      if (r->special || r->region == nullptr) continue;
      char kind = 0;
      for (const auto& [k, parent] : kinds) {
        if (parent != nullptr && r->region->descends_from(parent)) kind = k;
      }
      const int32 end = r->end < 0 ? static_cast<int32>(source.lines[static_cast<std::size_t>(i)].get_length()) : r->end;
      for (int32 b = r->start; b < end; ++b) out[line_starts[static_cast<std::size_t>(i)] + static_cast<std::size_t>(b)] = kind;
    }
  }
  return out;
}

byte_classes theirs(const char* language, const std::string& path, std::size_t size) {
  int status = -1;
  const std::string listing = run(std::string(python) + " " + comparison_root + "/tools/hilite_pygments_ranges.py " +
                                      language + " '" + path + "'",
                                  &status);
  EXPECT_EQ(status, 0);
  byte_classes out(size, 0);
  std::istringstream in(listing);
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
  while (in >> kind >> start >> end) {
    const char k = class_of(kind);
    for (std::size_t b = start; b < end && b < size; ++b) out[b] = k;
  }
  return out;
}

}  // namespace

namespace {

// The project's own files in every shipped language, with the regions of each class.
std::vector<language_case> own_cases() {
  const std::string data = "tests/hilite/data/";
  return {
      {"cpp", "cpp",
       {"src/hilite/region.h", "src/hilite/line_region.cpp", "src/hilite/base_editor.cpp", "src/hilite/text_parser.cpp",
        "src/text/regex/cregexp.cpp", "src/zorth/keyboard.cpp", "tests/hilite/definitions_test.cpp", data + "edge.cpp.txt"},
       {{1, {"def:Comment"}}, {2, {"def:String", "def:Escape", "def:Character"}}, {3, {"def:Keyword", "def:Type"}},
        {4, {"def:Number"}}},
       // Keywords differ where the formats do: pygments takes nullptr, true and false for builtins.
       {{1, 0.97}, {2, 0.95}, {3, 0.9}, {4, 0.85}}},
      {"cmake", "cmake",
       {"CMakeLists.txt", "src/CMakeLists.txt", "tests/keyboard/CMakeLists.txt", "src/hilite/CMakeLists.txt",
        data + "edge.cmake"},
       {{1, {"def:Comment"}}, {2, {"def:String", "def:Escape"}}},
       {{1, 0.97}, {2, 0.95}},
       {"def:Variable"}},
      {"shell", "shell",
       {"tests/keyboard/typing_xvfb.sh", "tests/support/xvfb.sh", "scripts/build", "scripts/setup", data + "edge.sh"},
       {{1, {"def:Comment"}}, {2, {"def:String", "def:Escape"}}, {3, {"def:Keyword"}}, {4, {"def:Number"}}},
       {{1, 0.97}, {2, 0.9}, {3, 0.9}, {4, 0.9}},
       {"def:Variable", "shell:Command"}},
      {"json", "json",
       {"assets/json/123_catalogue_1033.json", "assets/json/124_defaults_1033.json", data + "edge.json"},
       {{2, {"def:String", "def:Escape"}}, {3, {"def:Keyword"}}, {4, {"def:Number"}}, {5, {"def:Attribute"}}},
       {{2, 0.97}, {3, 0.97}, {4, 0.97}, {5, 0.97}}},
      {"xml", "xml",
       {"assets/keyboard/keyboard layout/fr.xml", "assets/hilite/catalog.xml", "assets/hilite/hrc/cpp.hrc",
        data + "edge.xml"},
       {{1, {"def:Comment"}}, {2, {"def:String"}}, {5, {"def:Tag"}}, {7, {"def:Attribute"}}},
       {{1, 0.97}, {2, 0.95}, {5, 0.9}},
       {"def:Escape"}},
      {"ini", "ini", {data + "edge.ini"}, {{1, {"def:Comment"}}, {5, {"def:Tag"}}, {7, {"def:Attribute"}}}, {{1, 0.97}, {5, 0.97}}},
  };
}

}  // namespace

TEST(HiliteEndToEnd, OwnSourcesGiveWellFormedPagesAndAgreeWithPygmentsInEveryShippedLanguage) {
  if (!have_pygments()) GTEST_SKIP() << "python3-pygments is not installed (scripts/setup)";
  const std::vector<language_case> cases = own_cases();
  colouring_engine engine(nullptr, (comparison_root + "/assets/hilite/catalog.xml").c_str());
  std::string pages;
  for (const language_case& c : cases) {
    for (const std::string& file : c.files) {
      SCOPED_TRACE(file);
      const std::string path = comparison_root + "/" + file;
      const std::string text = slurp(path);
      ASSERT_FALSE(text.empty());

      std::vector<string> lines;
      std::istringstream split(text);
      for (std::string line; std::getline(split, line);) lines.emplace_back(line.c_str());
      std::unique_ptr<text_parser> parser(engine.create_text_parser());
      parser->set_file_type(engine.get_hrc_parser()->get_file_type(c.file_type));
      const std::string page = write_html_document(engine.get_hrc_parser(), parser.get(), lines, file.c_str()).c_str();
      const std::string page_path = ::testing::TempDir() + "hilite_page_" + std::to_string(pages.size()) + ".html";
      std::ofstream(page_path, std::ios::binary) << page;
      pages += " '" + page_path + "'";

      byte_classes a = ours(engine, c, text);
      byte_classes b = theirs(c.language, path, text.size());
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (a[i] == ignored || b[i] == ignored) a[i] = b[i] = 0;
      }
      for (const auto& [k, wanted] : c.agreement) {
        std::size_t both = 0;
        std::size_t either = 0;
        std::string example;
        for (std::size_t i = 0; i < text.size(); ++i) {
          // White space between the words of a class says nothing of either side.
          if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') continue;
          if (a[i] == k || b[i] == k) ++either;
          if (a[i] == k && b[i] == k) ++both;
          if ((a[i] == k) != (b[i] == k) && example.empty()) {
            const std::size_t from = text.rfind('\n', i) == std::string::npos ? 0 : text.rfind('\n', i) + 1;
            example = (a[i] == k ? "ours only: " : "pygments only: ") + text.substr(from, text.find('\n', i) - from);
          }
        }
        const double agreement = either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
        std::printf("%-42s %-8s agreement %.4f (%zu of %zu bytes)%s%s\n", file.c_str(), class_names[static_cast<int>(k)],
                    agreement, both, either, example.empty() ? "" : "; first difference in: ", example.c_str());
        EXPECT_GE(agreement, wanted) << class_names[static_cast<int>(k)];
      }
    }
  }
  int status = -1;
  const std::string faults = run(std::string(python) + " " + comparison_root + "/tools/hilite_html_check.py" + pages, &status);
  EXPECT_EQ(status, 0) << faults;
}

namespace {

// Real files of the packages on a Debian machine, five for each shipped definition (C and C++
// both through cpp). The floor is the share of non-blank bytes of a file to which both give the
// same class; where it is below 95 %, the remaining differences are named beside it.
struct real_file {
  const char* language;
  const char* path;
  double floor;
  bool in_every_run;  // the others run with HILITE_AGREEMENT=all
};

const real_file real_files[] = {
    {"cpp", "/usr/include/c++/12/bits/stl_vector.h", 0.95, true},
    {"cpp", "/usr/include/c++/12/optional", 0.95, false},
    {"cpp", "/usr/include/c++/12/bits/shared_ptr_base.h", 0.95, false},
    {"cpp", "/usr/include/gtest/gtest.h", 0.95, false},
    {"cpp", "/usr/include/benchmark/benchmark.h", 0.95, false},
    {"cpp", "/usr/include/zlib.h", 0.95, true},
    {"cpp", "/usr/include/stdio.h", 0.95, false},
    {"cpp", "/usr/include/pthread.h", 0.95, false},
    {"cpp", "/usr/include/X11/Xlib.h", 0.95, false},
    {"cpp", "/usr/include/pcre2.h", 0.95, false},
    // CMake below 95 %: pygments knows neither bracket comments ("#[==[" to "]==]": it reads
    // the first line as a comment and the rest as code) nor bracket arguments, nor "\"" inside
    // a quoted argument (it ends the string there).
    {"cmake", "/usr/share/cmake-3.25/Modules/FindThreads.cmake", 0.76, true},
    {"cmake", "/usr/share/cmake-3.25/Modules/FindZLIB.cmake", 0.74, false},
    {"cmake", "/usr/share/cmake-3.25/Modules/FindPkgConfig.cmake", 0.68, false},
    {"cmake", "/usr/share/cmake-3.25/Modules/CheckCSourceCompiles.cmake", 0.14, false},
    {"cmake", "/usr/share/cmake-3.25/Modules/GNUInstallDirs.cmake", 0.68, false},
    {"shell", "/usr/bin/strace-log-merge", 0.95, true},
    {"shell", "/usr/bin/dpkg-maintscript-helper", 0.95, false},
    {"shell", "/usr/bin/zgrep", 0.95, false},
    {"shell", "/usr/bin/lesspipe", 0.95, false},
    {"shell", "/var/lib/dpkg/info/ucf.postinst", 0.95, false},
    {"json", "/usr/share/iso-codes/json/iso_3166-1.json", 0.95, true},
    {"json", "/usr/share/cmake-3.25/Help/manual/presets/example.json", 0.95, false},
    {"json", "/usr/share/duktape/duk_source_meta.json", 0.95, false},
    {"json", "/usr/lib/python3/dist-packages/wadllib/tests/data/personset.json", 0.95, false},
    {"json", "/usr/lib/node_modules/npm/node_modules/tar/package.json", 0.95, false},
    {"xml", "/etc/fonts/fonts.conf", 0.95, true},
    {"xml", "/etc/ImageMagick-6/policy.xml", 0.95, false},
    {"xml", "/etc/maven/settings.xml", 0.95, false},
    {"xml", "/usr/share/glib-2.0/schemas/org.gnome.crypto.pgp.gschema.xml", 0.95, false},
    {"xml", "/etc/ImageMagick-6/delegates.xml", 0.95, false},
    // INI below 95 %: pygments takes every ";" in a value for the start of a comment
    // ("Keywords=Text;editor;").
    {"ini", "/usr/share/applications/vim.desktop", 0.91, true},
    {"ini", "/usr/share/applications/xscreensaver-settings.desktop", 0.95, false},
    {"ini", "/etc/systemd/journald.conf", 0.95, false},
    {"ini", "/etc/gtk-3.0/im-multipress.conf", 0.75, false},
    {"ini", "/usr/lib/systemd/system/dbus.service", 0.95, false},
    {"text", "/usr/share/common-licenses/Apache-2.0", 1.0, true},
    {"text", "/usr/share/common-licenses/GPL-3", 1.0, false},
    {"text", "/usr/share/common-licenses/MPL-2.0", 1.0, false},
    {"text", "/usr/share/common-licenses/Artistic", 1.0, false},
    {"text", "/usr/share/common-licenses/LGPL-2.1", 1.0, false},
};

}  // namespace

// The whole table: HILITE_AGREEMENT=all build/test/tests/test_hilite --gtest_filter='*RealFiles*'
// prints a line per file (agreement, then the largest differences: our class > pygments' class,
// their bytes and the first line that shows each). Files this machine lacks are passed over.
TEST(HiliteEndToEnd, RealFilesOfThePackagesAgreeWithPygments) {
  if (!have_pygments()) GTEST_SKIP() << "python3-pygments is not installed (scripts/setup)";
  const char* wanted = std::getenv("HILITE_AGREEMENT");
  const bool all = wanted != nullptr && std::string(wanted) == "all";
  std::vector<language_case> cases = own_cases();
  cases.push_back({"text", "text", {}, {}, {}});
  colouring_engine engine(nullptr, (comparison_root + "/assets/hilite/catalog.xml").c_str());
  for (const real_file& f : real_files) {
    if (!all && !f.in_every_run) continue;
    const std::string text = slurp(f.path);
    if (text.empty()) continue;
    SCOPED_TRACE(f.path);
    const language_case* c = nullptr;
    for (const language_case& k : cases) {
      if (std::string(k.language) == f.language) c = &k;
    }
    ASSERT_NE(c, nullptr);
    const byte_classes a = ours(engine, *c, text);
    const byte_classes b = theirs(c->language, f.path, text.size());
    std::size_t judged = 0;
    std::size_t same = 0;
    std::map<std::pair<char, char>, std::pair<std::size_t, std::string>> differences;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r') continue;
      if (a[i] == ignored || b[i] == ignored) continue;
      ++judged;
      if (a[i] == b[i]) {
        ++same;
        continue;
      }
      auto& d = differences[{a[i], b[i]}];
      if (d.first++ == 0) {
        // The differing stretch, and the line it stands in.
        std::size_t end = i;
        while (end < text.size() && text[end] != '\n' && a[end] == a[i] && b[end] == b[i]) ++end;
        const std::size_t from = text.rfind('\n', i) == std::string::npos ? 0 : text.rfind('\n', i) + 1;
        d.second = text.substr(i, std::min<std::size_t>(end - i, 40)) + "` in `" +
                   text.substr(from, std::min<std::size_t>(text.find('\n', i) - from, 100));
      }
    }
    const double agreement = judged == 0 ? 1.0 : static_cast<double>(same) / static_cast<double>(judged);
    std::vector<std::pair<std::size_t, std::string>> named;
    for (const auto& [kinds, d] : differences) {
      const auto name = [](char k) { return k == 0 ? "none" : class_names[static_cast<int>(k)]; };
      named.emplace_back(d.first, std::string(name(kinds.first)) + ">" + name(kinds.second) + " " + std::to_string(d.first) +
                                      " `" + d.second + "`");
    }
    std::sort(named.begin(), named.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::printf("%-6s %-60s %6.2f %%", f.language, f.path, 100.0 * agreement);
    for (std::size_t i = 0; i < named.size() && i < 3; ++i) std::printf(" | %s", named[i].second.c_str());
    std::printf("\n");
    EXPECT_GE(agreement, f.floor);
  }
}
