// Colouring large texts, ours beside pygments (and the highlight program for C++), in the same run:
//   cpp_to_html   about a megabyte of the project's own C++ to one HTML page;
//   json_colour   a megabyte of pretty-printed JSON coloured: ours into the store of every line's
//                 stretches that the writers read, each line's stretches read back after the parse;
//                 pygments' JSON lexer with its null formatter (the lexing alone);
//   json_tokens   the same two sides of ours against pygments keeping its tokens (a list of them);
//   json_stream   ours handing each line's stretches to the reader as soon as they are final and
//                 keeping none, against the null formatter: both keep nothing of the colouring;
//   json_to_html  the JSON to one HTML page (pygments: its HTML formatter, a full page);
//   xml_long_lines  XML on a few long lines, as minified markup is written: half a megabyte of
//                 elements with attributes, references, comments and CDATA on one line, then a
//                 line of 64 KiB after "<!", a tag with a name of 64 KiB and no value, and a long
//                 comment; ours into the store, pygments' XML lexer with its null formatter.
// Times are process CPU per page, medians of the runs, taken warm (the definitions loaded and the
// expressions compiled by a first run). Memory is the peak resident size above the size once the
// text is read and the colouring set up, of one page in a fresh process of each side, medians of
// five. The table at the end prints ours / peer (> 1: ours is slower or uses more).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hilite/colouring_engine.h"
#include "hilite/html_writer.h"
#include "hilite/line_region.h"

extern char** environ;

namespace {

const std::string source_dir = SKIPLETS_SOURCE_DIR;
const std::string catalog = source_dir + "/assets/hilite/catalog.xml";

// About a megabyte of C++: the framework's largest sources, in a fixed order.
std::string make_cpp_text() {
  std::vector<std::pair<std::uintmax_t, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source_dir + "/src")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.emplace_back(entry.file_size(), entry.path().string());
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::string out;
  for (const auto& [size, path] : files) {
    if (out.size() > 1'000'000) break;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out += text.str();
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  return out;
}

// About a megabyte of JSON as a program writes it, indented by two: records with names and
// strings holding escapes and non-ASCII text, integers, fractions and exponents, the three
// literals, nested objects and arrays. A fixed generator, so every run reads the same text.
class json_maker {
public:
  std::string make() {
    out = "[\n";
    for (int i = 0; out.size() < 1'000'000; ++i) {
      if (i > 0) out += ",\n";
      record(i, 0, 1);
    }
    out += "\n]\n";
    return out;
  }

private:
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::string out;

  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  void indent(int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }
  void key(int level, const char* name) {
    indent(level);
    out += '"';
    out += name;
    out += "\": ";
  }
  void word() {
    static const char* const words[] = {
        "alpha", "beta", "gamma", "delta", "quote \\\"x\\\"", "tab\\there", "path\\\\to\\\\file", "caf\xC3\xA9",
        "line\\nbreak", "emoji \\u263a", "plain text value", "url http://example.org/a/b?c=d"};
    out += '"';
    out += words[next() % (sizeof words / sizeof words[0])];
    out += '"';
  }
  void record(int id, int depth, int level) {
    char number[64];
    indent(level);
    out += "{\n";
    key(level + 1, "id");
    out += std::to_string(id) + ",\n";
    key(level + 1, "name");
    word();
    out.insert(out.size() - 1, " " + std::to_string(id));
    out += ",\n";
    key(level + 1, "active");
    out += next() % 2 == 0 ? "true,\n" : "false,\n";
    key(level + 1, "score");
    std::snprintf(number, sizeof number, "%.3f,\n", static_cast<double>(next() % 2'000'000) / 1000.0 - 1000.0);
    out += number;
    key(level + 1, "ratio");
    std::snprintf(number, sizeof number, "%.15e,\n", static_cast<double>(next()) * 1e-14);
    out += number;
    key(level + 1, "count");
    out += std::to_string(next() % 1'000'000'000) + ",\n";
    key(level + 1, "parent");
    out += id % 3 != 0 ? "null,\n" : std::to_string(id - 1) + ",\n";
    key(level + 1, "tags");
    const int tags = static_cast<int>(next() % 5);
    if (tags == 0) {
      out += "[],\n";
    } else {
      out += "[\n";
      for (int t = 0; t < tags; ++t) {
        indent(level + 2);
        word();
        out += t + 1 < tags ? ",\n" : "\n";
      }
      indent(level + 1);
      out += "],\n";
    }
    key(level + 1, "pos");
    out += "{\n";
    key(level + 2, "x");
    out += std::to_string(static_cast<int>(next() % 1001) - 500) + ",\n";
    key(level + 2, "y");
    std::snprintf(number, sizeof number, "%.16f,\n", static_cast<double>(next() % 2'000'001) / 1e6 - 1.0);
    out += number;
    key(level + 2, "z");
    out += "15000000000.0\n";
    indent(level + 1);
    out += "}";
    if (depth < 2 && id % 4 == 0) {
      out += ",\n";
      key(level + 1, "children");
      out += "[\n";
      for (int k = 0; k < 2; ++k) {
        if (k > 0) out += ",\n";
        record(id * 10 + k, depth + 1, level + 2);
      }
      out += "\n";
      indent(level + 1);
      out += "]";
    }
    out += "\n";
    indent(level);
    out += "}";
  }
};

// Markup on a few long lines: each line's walk must take time in proportion to its length.
std::string make_xml_text() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>";
  for (int i = 0; out.size() < 500'000; ++i) {
    const std::string n = std::to_string(i);
    out += "<item id=\"" + n + "\" name=\"alpha&amp;beta " + n + "\" flag='y'><!-- note " + n +
           " --><![CDATA[ a < b ]]><sub/>text &#" + n + ";</item>";
  }
  out += "</root>\n<!" + std::string(32768, 'x') + "%" + std::string(32768, 'x') + "\n<a " + std::string(65536, 'y') +
         ">\n<!-- ";
  for (int i = 0; i < 5000; ++i) out += "long comment ";
  out += "-->\n";
  return out;
}

// How ours colours a text: into the store of every line's stretches, read back once the parse is
// done; line by line, each line's stretches read as soon as they are final and then dropped; or
// to one HTML page.
enum class ours_form { kept, streamed, page };

struct workload {
  const char* name;
  const char* file_type;
  const char* extension;
  std::string (*make)();
  ours_form form;
};

// The peer's side of each is named in pygments_peer.py.
const workload workloads[] = {
    {"cpp_to_html", "cpp", ".cpp", make_cpp_text, ours_form::page},
    {"json_colour", "json", ".json", [] { return json_maker().make(); }, ours_form::kept},
    {"json_tokens", "json", ".json", [] { return json_maker().make(); }, ours_form::kept},
    {"json_stream", "json", ".json", [] { return json_maker().make(); }, ours_form::streamed},
    {"json_to_html", "json", ".json", [] { return json_maker().make(); }, ours_form::page},
    {"xml_long_lines", "xml", ".xml", make_xml_text, ours_form::kept},
};

const workload* find_workload(const std::string& name) {
  for (const workload& w : workloads) {
    if (name == w.name) return &w;
  }
  return nullptr;
}

const std::string& text_of(const workload& w) {
  static std::map<std::string, std::string> texts;
  auto found = texts.find(w.file_type);
  if (found == texts.end()) found = texts.emplace(w.file_type, w.make()).first;
  return found->second;
}

// The text in a file of its own, for the peers.
const std::string& file_of(const workload& w) {
  static std::map<std::string, std::string> files;
  auto found = files.find(w.file_type);
  if (found == files.end()) {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("bench_hilite_" + std::to_string(::getpid()) + w.extension)).string();
    std::ofstream(p, std::ios::binary) << text_of(w);
    found = files.emplace(w.file_type, p).first;
  }
  return found->second;
}

void remove_files() {
  for (const workload& w : workloads) {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("bench_hilite_" + std::to_string(::getpid()) + w.extension)).string();
    std::error_code ignored;
    std::filesystem::remove(p, ignored);
  }
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- ours ---------------------------------------------------------------------------------------

std::vector<string> split_lines(const std::string& text) {
  std::vector<string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text.data() + at, static_cast<strsize>(end - at));
    at = end + 1;
  }
  return lines;
}

// One side of ours set up for a workload: the engine, its definitions and the text's lines.
class ours_side {
public:
  explicit ours_side(const workload& w) : ours_side(w, text_of(w)) {}
  ours_side(const workload& w, const std::string& text) : work(w), engine(nullptr, catalog.c_str()), lines(split_lines(text)) {
    type = engine.get_hrc_parser()->get_file_type(w.file_type);
  }

  // What one page gives, as text: the HTML page, or one line per stretch ("line start end
  // region"), so that two builds can be compared.
  std::string output() {
    std::string out;
    const auto add = [&out](int32 line, const hilite::LineRegion* first) {
      for (const hilite::LineRegion* r = first; r != nullptr; r = r->next) {
        out += std::to_string(line) + " " + std::to_string(r->start) + " " + std::to_string(r->end) + " " +
               (r->region != nullptr ? r->region->get_name().c_str() : "-") + "\n";
      }
    };
    if (work.form == ours_form::page) return html().c_str();
    colour(add);
    return out;
  }

  // One page; the answer keeps the work from being optimised away.
  int64_t page() {
    if (work.form == ours_form::page) return html().get_length();
    int64_t seen = 0;
    colour([&seen](int32, const hilite::LineRegion* first) {
      for (const hilite::LineRegion* r = first; r != nullptr; r = r->next) seen += r->end - r->start + (r->region != nullptr ? 1 : 0);
    });
    return seen;
  }

  // The first page loads the definitions and compiles the expressions: colour a little first.
  void warm() {
    std::unique_ptr<hilite::text_parser> parser(engine.create_text_parser());
    const std::vector<string> some(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(200, static_cast<std::ptrdiff_t>(lines.size())));
    benchmark::DoNotOptimize(hilite::write_html_document(engine.get_hrc_parser(), parser.get(), some, "warm", type).get_length());
  }

private:
  // The store that hands each line to a reader as it is finished, and keeps none.
  template <class Reader>
  class streamed_lines : public hilite::flat_line_regions {
  public:
    explicit streamed_lines(Reader& reader) : reader(reader) { keep_lines = false; }

  protected:
    void line_finished(int32 line, const hilite::LineRegion* first) override { reader(line, first); }

  private:
    Reader& reader;
  };

  // Colours the lines and hands every line's stretches to the reader, in the workload's form.
  template <class Reader>
  void colour(Reader reader) {
    std::unique_ptr<hilite::text_parser> parser(engine.create_text_parser());
    hilite::text_lines source;
    source.lines = lines;
    parser->set_file_type(type);
    parser->set_line_source(&source);
    if (work.form == ours_form::streamed) {
      streamed_lines<Reader> store(reader);
      parser->set_region_handler(&store);
      parser->parse(0, static_cast<int32>(lines.size()), 0);
      parser->set_region_handler(nullptr);
      return;
    }
    hilite::flat_line_regions store;
    parser->set_region_handler(&store);
    parser->parse(0, static_cast<int32>(lines.size()), 0);
    parser->set_region_handler(nullptr);
    for (int32 i = 0; i < static_cast<int32>(lines.size()); ++i) reader(i, store.get_line_regions(i));
  }

  string html() {
    std::unique_ptr<hilite::text_parser> parser(engine.create_text_parser());
    return hilite::write_html_document(engine.get_hrc_parser(), parser.get(), lines, "big", type);
  }

  const workload& work;
  hilite::colouring_engine engine;
  std::vector<string> lines;
  hilite::file_type* type = nullptr;
};

// ---- memory -------------------------------------------------------------------------------------

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// The peak resident size goes back to the present size (writing 5 to clear_refs).
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5\n";
  out.flush();
  return static_cast<bool>(out);
}

// Run in a fresh process of its own: prints the kilobytes one page took above the set-up.
int ours_memory(const std::string& name) {
  const workload* w = find_workload(name);
  if (w == nullptr) return 2;
  ours_side side(*w);
  side.warm();
  const long base = status_kib("VmRSS");
  if (!reset_peak()) return 3;
  benchmark::DoNotOptimize(side.page());
  std::printf("%ld\n", status_kib("VmHWM") - base);
  return 0;
}

// For profiling: pages of one workload, warm, with nothing else in the process.
int ours_pages_only(const std::string& name, int count) {
  const workload* w = find_workload(name);
  if (w == nullptr) return 2;
  ours_side side(*w);
  side.warm();
  int64_t seen = 0;
  const double start = cpu_seconds();
  for (int i = 0; i < count; ++i) seen += side.page();
  std::printf("%s: %.1f ms per page (%lld)\n", name.c_str(), (cpu_seconds() - start) * 1e3 / count, static_cast<long long>(seen));
  return 0;
}

// The output of one page of a given file, on standard output.
int ours_output(const std::string& name, const std::string& path) {
  const workload* w = find_workload(name);
  if (w == nullptr) return 2;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ours_side side(*w, text.str());
  const std::string out = side.output();
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

std::string self_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Runs a program and reads its standard output; empty when it fails.
std::string run_program(std::vector<std::string> args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return text;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Kilobytes per page of each side and workload, medians of fresh processes.
std::map<std::string, double> memory_kib;
constexpr int memory_runs = 5;

void measure_memory(const workload& w) {
  std::vector<double> ours;
  std::vector<double> peer;
  for (int i = 0; i < memory_runs; ++i) {
    const std::string a = run_program({self_path(), "--memory", w.name});
    if (!a.empty()) ours.push_back(std::atof(a.c_str()));
    const std::string b = run_program({"/usr/bin/python3", source_dir + "/bench/hilite/pygments_peer.py", w.name, file_of(w), "memory"});
    if (!b.empty()) peer.push_back(std::atof(b.c_str()));
  }
  if (!ours.empty()) memory_kib[std::string("ours/") + w.name] = median(ours);
  if (!peer.empty()) memory_kib[std::string("pygments/") + w.name] = median(peer);
}

// ---- time ---------------------------------------------------------------------------------------

// CPU seconds of every page, by side and workload.
std::map<std::string, std::vector<double>> page_seconds;

void ours_pages(benchmark::State& state, const workload* w) {
  ours_side side(*w);
  side.warm();
  benchmark::DoNotOptimize(side.page());
  auto& seconds = page_seconds[std::string("ours/") + w->name];
  for (auto _ : state) {
    const double start = cpu_seconds();
    benchmark::DoNotOptimize(side.page());
    const double spent = cpu_seconds() - start;
    state.SetIterationTime(spent);
    seconds.push_back(spent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_of(*w).size()));
}

// pygments runs in a python process of its own that reports its CPU time per page.
class pygments_process {
public:
  explicit pygments_process(const workload& w) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const std::string script = source_dir + "/bench/hilite/pygments_peer.py";
    std::vector<std::string> args{"/usr/bin/python3", script, w.name, file_of(w), "time"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    requests = ::fdopen(to_child[1], "w");
    answers = ::fdopen(from_child[0], "r");
  }
  ~pygments_process() {
    if (requests != nullptr) std::fclose(requests);
    if (answers != nullptr) std::fclose(answers);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  pygments_process(const pygments_process&) = delete;
  pygments_process& operator=(const pygments_process&) = delete;

  // CPU seconds of one page; negative when the peer does not answer.
  double page() {
    if (child <= 0 || requests == nullptr || answers == nullptr) return -1;
    std::fputs("go\n", requests);
    std::fflush(requests);
    long long ns = -1;
    long long size = 0;
    if (std::fscanf(answers, "%lld %lld", &ns, &size) != 2) return -1;
    return static_cast<double>(ns) * 1e-9;
  }

private:
  pid_t child = -1;
  FILE* requests = nullptr;
  FILE* answers = nullptr;
};

void pygments_pages(benchmark::State& state, const workload* w) {
  pygments_process peer(*w);
  if (peer.page() < 0) {  // the warm-up page
    state.SkipWithError("pygments did not answer (python3-pygments, scripts/setup)");
    return;
  }
  auto& seconds = page_seconds[std::string("pygments/") + w->name];
  for (auto _ : state) {
    const double spent = peer.page();
    if (spent < 0) {
      state.SkipWithError("pygments stopped answering");
      return;
    }
    state.SetIterationTime(spent);
    seconds.push_back(spent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_of(*w).size()));
}

// The highlight program, one process per page: the CPU time the child used (its start included,
// a few milliseconds against a megabyte of text).
double highlight_page(const workload& w) {
  std::vector<std::string> args{"highlight", "--syntax=cpp", "--out-format=html", "-i", file_of(w), "-o", "/dev/null"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void highlight_pages(benchmark::State& state, const workload* w) {
  auto& seconds = page_seconds[std::string("highlight/") + w->name];
  for (auto _ : state) {
    const double spent = highlight_page(*w);
    if (spent < 0) {
      state.SkipWithError("highlight did not run (the highlight package, scripts/setup)");
      return;
    }
    state.SetIterationTime(spent);
    seconds.push_back(spent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_of(*w).size()));
}

constexpr int runs = 7;

void register_benchmarks() {
  for (const workload& w : workloads) {
    benchmark::RegisterBenchmark((std::string("ours/") + w.name).c_str(), ours_pages, &w)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
    benchmark::RegisterBenchmark((std::string("pygments/") + w.name).c_str(), pygments_pages, &w)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
    if (std::strcmp(w.name, "cpp_to_html") == 0) {
      benchmark::RegisterBenchmark((std::string("highlight/") + w.name).c_str(), highlight_pages, &w)
          ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
  }
}

void print_table() {
  std::printf("\n%-28s %10s %10s %8s %12s %12s %8s\n", "row", "ours ms", "peer ms", "time", "ours MB", "peer MB", "memory");
  for (const workload& w : workloads) {
    const double ours = median(page_seconds[std::string("ours/") + w.name]);
    for (const char* peer_name : {"pygments", "highlight"}) {
      const std::string key = std::string(peer_name) + "/" + w.name;
      if (page_seconds.find(key) == page_seconds.end()) continue;
      const double peer = median(page_seconds[key]);
      if (ours <= 0 || peer <= 0) continue;
      std::printf("%-28s %10.1f %10.1f %8.3f", (std::string(w.name) + " vs " + peer_name).c_str(), ours * 1e3, peer * 1e3, ours / peer);
      const auto om = memory_kib.find(std::string("ours/") + w.name);
      const auto pm = memory_kib.find(key);
      if (om != memory_kib.end() && pm != memory_kib.end() && pm->second > 0) {
        std::printf(" %12.1f %12.1f %8.3f", om->second / 1024, pm->second / 1024, om->second / pm->second);
      }
      std::printf("\n");
    }
  }
  for (const workload& w : workloads) {
    const auto om = memory_kib.find(std::string("ours/") + w.name);
    if (om != memory_kib.end()) {
      std::printf("%-28s %.1f bytes per byte of text\n", (std::string("ours/") + w.name + " memory").c_str(),
                  om->second * 1024 / static_cast<double>(text_of(w).size()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Modes without the benchmarks: "--memory WORK" (the child of the memory rows) and
  // "--pages WORK N" (N pages of ours, to profile), "--output WORK FILE" (ours' page of a file).
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return ours_memory(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--pages") == 0) return ours_pages_only(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "--output") == 0) return ours_output(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("texts: %zu bytes of C++ from %s/src, %zu bytes of JSON, %zu bytes of XML\n", text_of(workloads[0]).size(),
              source_dir.c_str(), text_of(workloads[1]).size(), text_of(*find_workload("xml_long_lines")).size());
  register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const workload& w : workloads) {
    if (page_seconds.find(std::string("ours/") + w.name) != page_seconds.end()) measure_memory(w);
  }
  print_table();
  remove_files();
  return 0;
}
